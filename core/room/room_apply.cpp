// Other members' commits and the service's proposals, as they arrive through the room log.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "groupbase/keycheck.h"
#include "mls/messages/mls_message.h"
#include "mls/messages/private_message.h"
#include "room/record.h"
#include "room/room.h"
#include "room/room_group.h"

namespace corvane::room {
namespace {

inline constexpr std::string_view kNotCommitText = "not a commit";
inline constexpr std::string_view kExternalWithoutPathText = "an external commit without a path";
inline constexpr std::string_view kExternalReplacesOtherText = "an external commit may only replace its own device";

Error not_in_room() { return Error::composed(std::string(kNotInRoomText)); }

// A handshake message of some epoch: decoded whole, and only a PublicMessage or PrivateMessage.
struct Handshake {
  mls::MlsMessage message;
  mls::Epoch epoch;
  mls::ContentType content_type;  // in the clear on both wire formats
};

Result<Handshake> read_handshake(crypto::ByteView bytes) {
  auto message = mls::decode_mls_message(bytes);
  if (!message) return std::unexpected(Error(message.error()));
  const std::optional<mls::Epoch> epoch = mls::Group::message_epoch(*message);
  if (!epoch) return std::unexpected(Error::mls(mls::ErrorKind::Invalid, "not a handshake message"));
  const auto* public_message = std::get_if<mls::PublicMessage>(&message->body);
  const mls::ContentType content_type = public_message != nullptr
                                            ? public_message->content.content_type()
                                            : std::get<mls::PrivateMessage>(message->body).content_type;
  return Handshake{std::move(*message), *epoch, content_type};
}

// The time at which a proposal's added key package is checked on arrival. The caller hands no time
// here; the commit that carries the proposal checks the lifetime again against its own time, so
// arrival only needs a time inside the lifetime. A PrivateMessage seals its key package until it
// is processed, and processing spends its ratchet key: it is checked at `clock_seconds`, the
// room's clock.
uint64_t arrival_time(const mls::MlsMessage& message, uint64_t clock_seconds) {
  const auto* public_message = std::get_if<mls::PublicMessage>(&message.body);
  if (public_message == nullptr) return clock_seconds;
  const auto* proposal = std::get_if<mls::Proposal>(&public_message->content.content.value);
  if (proposal == nullptr) return 0;
  const auto* add = std::get_if<mls::Add>(&proposal->value);
  if (add == nullptr) return 0;
  const auto* lifetime = std::get_if<mls::KeyPackageLeaf>(&add->key_package.leaf_node.source);
  return lifetime == nullptr ? 0 : lifetime->lifetime.not_before;
}

// The MLS layer's refusals of a commit that the room words its own way.
Error commit_refusal(mls::Error error) {
  switch (error.code()) {
    case mls::ErrorCode::ExternalCommitWithoutPath: return Error::composed(std::string(kExternalWithoutPathText));
    case mls::ErrorCode::ExternalRemovesOtherClient: return Error::composed(std::string(kExternalReplacesOtherText));
    default: return Error(std::move(error));
  }
}

const Leaf* leaf_at(const std::vector<Leaf>& roster, mls::LeafIndex index) {
  for (const Leaf& leaf : roster) {
    if (leaf.leaf == index) return &leaf;
  }
  return nullptr;
}

// The devices of a roster, for membership tests that stay linear in large rooms.
std::unordered_set<std::string_view> devices_of(const std::vector<Leaf>& roster) {
  std::unordered_set<std::string_view> devices;
  devices.reserve(roster.size());
  for (const Leaf& leaf : roster) devices.insert(leaf.device);
  return devices;
}

// The leaves whose content a commit replaces or removes: removed leaves, the leaves of Update
// senders and the committer's own leaf when the commit has a path. Every other leaf of the roster
// keeps its leaf node, and so its certificate, across the merge.
std::unordered_set<uint32_t> touched_leaves(const mls::StagedCommit& staged) {
  std::unordered_set<uint32_t> touched;
  for (const mls::CommittedProposal& item : staged.proposals()) {
    if (const auto* remove = std::get_if<mls::Remove>(&item.proposal.value)) {
      touched.insert(remove->removed.value);
    } else if (std::holds_alternative<mls::Update>(item.proposal.value)) {
      if (const auto* member = std::get_if<mls::MemberSender>(&item.sender.value))
        touched.insert(member->leaf_index.value);
    }
  }
  if (staged.path_leaf()) {
    if (const auto* member = std::get_if<mls::MemberSender>(&staged.sender().value))
      touched.insert(member->leaf_index.value);
  }
  return touched;
}

// Processes a commit of the group's epoch into a staged one; "not a commit" for a proposal, which
// is refused and not kept here: only apply_proposal keeps proposals.
Result<mls::StagedCommit> process_commit(mls::Group& group, const Handshake& handshake, int64_t now) {
  mls::ProcessRules rules;
  rules.proposal_rules = groupbase::room_proposal_rules(now);
  auto processed = group.process(handshake.message, rules);
  if (!processed) return std::unexpected(commit_refusal(std::move(processed.error())));
  auto* staged = std::get_if<mls::StagedCommit>(&*processed);
  if (staged == nullptr) return std::unexpected(Error::composed(std::string(kNotCommitText)));
  return std::move(*staged);
}

// The devices a commit brings in, checked before the merge.
struct Arrivals {
  std::vector<groupbase::DeviceCertificate> added;        // by its Add proposals
  std::optional<groupbase::DeviceCertificate> path_leaf;  // the committer's new leaf, when it has a path
};

// Every added key package and the path's new leaf must have the room's key length and a certificate
// the authority vouches for.
Result<Arrivals> check_arrivals(const mls::StagedCommit& staged, const Room& room, groupbase::Suite suite) {
  Arrivals arrivals;
  for (const mls::CommittedProposal& item : staged.proposals()) {
    const auto* add = std::get_if<mls::Add>(&item.proposal.value);
    if (add == nullptr) continue;
    if (!groupbase::key_package_ok(add->key_package, suite)) {
      return std::unexpected(Error::composed(std::string(kKeyPackageKeyLengthText)));
    }
    const mls::LeafNode& leaf = add->key_package.leaf_node;
    auto certificate = room.validate_member(groupbase::credential_identity(leaf.credential), leaf.signature_key);
    if (!certificate) return std::unexpected(std::move(certificate.error()));
    arrivals.added.push_back(std::move(*certificate));
  }
  if (const std::optional<mls::LeafNode>& path_leaf = staged.path_leaf()) {
    if (!groupbase::leaf_ok(path_leaf->encryption_key, suite)) {
      return std::unexpected(Error::composed(std::string(kLeafKeyLengthText)));
    }
    auto certificate =
        room.validate_member(groupbase::credential_identity(path_leaf->credential), path_leaf->signature_key);
    if (!certificate) return std::unexpected(std::move(certificate.error()));
    arrivals.path_leaf = std::move(*certificate);
  }
  return arrivals;
}

// Whose key material the commit's records are: a member committer as the roster before the commit
// names it, or an external joiner as its checked path leaf does; none for a member leaf the roster
// does not name.
std::optional<Committer> committer_of(crypto::ByteView commit, const mls::StagedCommit& staged,
                                      const std::vector<Leaf>& before, const Arrivals& arrivals) {
  const mls::Sender& sender = staged.sender();
  if (const auto* member = std::get_if<mls::MemberSender>(&sender.value)) {
    const Leaf* leaf = leaf_at(before, member->leaf_index);
    if (leaf == nullptr) return std::nullopt;
    return Committer{crypto::Bytes(commit.begin(), commit.end()), leaf->device, leaf->signature_key};
  }
  if (arrivals.path_leaf && std::holds_alternative<mls::NewMemberCommitSender>(sender.value)) {
    // An external commit always has a path, and removes only the joiner's own earlier leaves: the
    // MLS layer refuses it otherwise.
    return Committer{crypto::Bytes(commit.begin(), commit.end()), arrivals.path_leaf->device,
                     staged.path_leaf()->signature_key};
  }
  return std::nullopt;
}

// The devices that came and went across the merge, added ones first. The roster after the merge
// comes from the one before: untouched leaves keep their devices, and the touched leaves that
// remain are read back from the new tree (their certificates were checked or are remembered), as
// the arrivals were. An added device that was already in the room is no change; the others are
// admitted or not by `admit`.
std::vector<DeviceChange> changes_across_merge(const std::vector<Leaf>& before,
                                               const std::unordered_set<uint32_t>& touched, const Arrivals& arrivals,
                                               const mls::PublicTree& tree, const groupbase::CheckedCertificates& ca,
                                               const Room::AdmitTest& admit) {
  const auto devices_before = devices_of(before);
  std::unordered_set<std::string_view> devices_after;
  devices_after.reserve(before.size() + arrivals.added.size() + 1);
  for (const Leaf& leaf : before) {
    if (!touched.contains(leaf.leaf.value)) devices_after.insert(leaf.device);
  }
  for (const groupbase::DeviceCertificate& certificate : arrivals.added) devices_after.insert(certificate.device);
  if (arrivals.path_leaf) devices_after.insert(arrivals.path_leaf->device);
  std::vector<std::string> touched_devices;
  for (const uint32_t index : touched) {
    const mls::LeafNode* node = tree.leaf_node(mls::LeafIndex{index});
    if (node == nullptr) continue;
    auto certificate = ca.validate(groupbase::credential_identity(node->credential), node->signature_key);
    if (certificate) touched_devices.push_back(std::move(certificate->device));
  }
  for (const std::string& device : touched_devices) devices_after.insert(device);

  std::vector<DeviceChange> changes;
  for (const groupbase::DeviceCertificate& certificate : arrivals.added) {
    if (devices_before.contains(certificate.device)) continue;
    const bool admitted = admit(certificate);
    changes.push_back(DeviceChange{certificate.device, certificate.user, true, admitted});
  }
  for (const Leaf& leaf : before) {
    if (devices_after.contains(leaf.device)) continue;
    changes.push_back(DeviceChange{leaf.device, leaf.user, false, true});
  }
  return changes;
}

}  // namespace

Result<std::optional<std::vector<DeviceChange>>> Room::apply_commit(crypto::ByteView commit,
                                                                    std::span<const crypto::Bytes> key_records,
                                                                    int64_t now, const AdmitTest& admit) {
  const std::vector<Leaf> before = leaves();
  if (!group_) return std::unexpected(not_in_room());
  auto handshake = read_handshake(commit);
  if (!handshake) return std::unexpected(std::move(handshake.error()));
  if (handshake->epoch != group_->epoch()) return std::optional<std::vector<DeviceChange>>();

  auto staged = process_commit(*group_, *handshake, now);
  if (!staged) return std::unexpected(std::move(staged.error()));
  auto arrivals = check_arrivals(*staged, *this, keys_.suite());
  if (!arrivals) return std::unexpected(std::move(arrivals.error()));
  const std::optional<Committer> committer = committer_of(commit, *staged, before, *arrivals);
  const std::unordered_set<uint32_t> touched = touched_leaves(*staged);

  if (auto merged = group_->merge(std::move(*staged)); !merged) return std::unexpected(Error(merged.error()));
  if (auto entered = enter_merged_epoch(key_records, committer, now); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  return std::optional<std::vector<DeviceChange>>(
      changes_across_merge(before, touched, *arrivals, group_->public_group().tree(), ca_, admit));
}

Result<void> Room::enter_merged_epoch(std::span<const crypto::Bytes> key_records,
                                      const std::optional<Committer>& committer, int64_t now) {
  // The group is in the new epoch from here on. A tree that fails the check must not reach the
  // storage, so the state is written only once everything below has held.
  const groupbase::Suite suite = keys_.suite();
  if (!groupbase::tree_ok(group_->ratchet_tree(), suite)) {
    return std::unexpected(Error::composed(std::string(kTreeKeyLengthText)));
  }
  auto epoch_number = epoch();
  if (!epoch_number) return std::unexpected(std::move(epoch_number.error()));
  auto epoch_key = export_epoch_key(*group_, room_, suite);
  if (!epoch_key) return std::unexpected(std::move(epoch_key.error()));
  keys_.enter_epoch(**epoch_number, std::move(*epoch_key), now);

  // Only the committer's own signed material is worth reading; without a known committer none is.
  if (committer) keys_.absorb_key_material(room_, key_records, committer);
  return store_group(*group_);
}

Result<bool> Room::apply_proposal(crypto::ByteView proposal) {
  if (!group_) return std::unexpected(not_in_room());
  auto handshake = read_handshake(proposal);
  if (!handshake) return std::unexpected(std::move(handshake.error()));
  if (handshake->epoch != group_->epoch()) return false;
  // Anything else would be processed only to be dropped: a commit would be staged for nothing and
  // a PrivateMessage would spend a ratchet key.
  if (handshake->content_type != mls::ContentType::Proposal) return false;

  mls::ProcessRules rules;
  rules.proposal_rules = groupbase::room_proposal_rules(0);
  rules.proposal_rules.now = arrival_time(handshake->message, clock_seconds());
  auto processed = group_->process(handshake->message, rules);
  if (!processed) return std::unexpected(Error(processed.error()));
  const auto* received = std::get_if<mls::ProcessedProposal>(&*processed);
  if (received == nullptr) return false;

  // Kept among the group's pending proposals, which its saved state carries.
  if (auto stored = group_->store_proposal(*received); !stored) return std::unexpected(Error(stored.error()));
  const std::unique_lock lock(storage_->lock);
  if (auto saved = group_->save(storage_->storage); !saved) return std::unexpected(Error(saved.error()));
  return true;
}

}  // namespace corvane::room
