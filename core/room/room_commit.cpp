#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "mls/key_package_validation.h"
#include "room/certificate.h"
#include "room/key_material.h"
#include "room/keycheck.h"
#include "room/record.h"
#include "room/room.h"
#include "room/room_group.h"

namespace corvane::room {
namespace {

inline constexpr std::string_view kNotKeyPackageText = "not a key package";
inline constexpr std::string_view kExpiredText = "an expired certificate";
inline constexpr std::string_view kNothingToCommitText = "nothing to commit";

Error composed(std::string_view text) { return Error::composed(std::string(text)); }

// An add as the caller handed it, validated for the group at `now`: none when it is of another
// suite than the group's, which is skipped without error.
Result<std::optional<mls::ValidKeyPackage>> read_add(crypto::ByteView add, const mls::Group& group, uint64_t now) {
  auto message = mls::decode_mls_message(add);
  if (!message) return std::unexpected(Error(message.error()));
  auto* key_package = std::get_if<mls::KeyPackage>(&message->body);
  if (key_package == nullptr) return std::unexpected(composed(kNotKeyPackageText));
  if (key_package->cipher_suite != group.cipher_suite()) return std::optional<mls::ValidKeyPackage>();
  mls::KeyPackageRules rules;
  rules.now = now;
  rules.group_extensions = group.context().extensions;
  auto valid = mls::validate_key_package(group.suite(), mls::KeyPackageIn(std::move(*key_package)), rules);
  if (!valid) return std::unexpected(Error(valid.error()));
  return std::optional<mls::ValidKeyPackage>(std::move(*valid));
}


const mls::KeyPackage* pending_add(const mls::PendingProposal& pending) {
  const auto* add = std::get_if<mls::Add>(&pending.proposal.value);
  return add == nullptr ? nullptr : &add->key_package;
}

// Whether a key package's lifetime covers `now` (Unix seconds), as the MLS layer checks every
// added key package when a commit is built. A proposal that waited past its key package's end
// would make every member's commit fail.
bool lifetime_covers(const mls::KeyPackage& key_package, uint64_t now) {
  const auto* leaf = std::get_if<mls::KeyPackageLeaf>(&key_package.leaf_node.source);
  return leaf != nullptr && leaf->lifetime.not_before <= now && now <= leaf->lifetime.not_after;
}

bool kept_out(const std::vector<std::string>& keep_out, const std::string& device) {
  return std::find(keep_out.begin(), keep_out.end(), device) != keep_out.end();
}

}  // namespace

std::vector<Leaf> Room::leaves() const {
  std::vector<Leaf> roster;
  if (!group_) return roster;
  // Read in place: copying every member's credential costs more than the remembered checks.
  const mls::PublicTree& tree = group_->public_group().tree();
  for (const mls::LeafIndex leaf : tree.members()) {
    const mls::LeafNode& node = *tree.leaf_node(leaf);
    auto cert = ca_.validate(credential_identity(node.credential), node.signature_key);
    if (!cert) continue;
    roster.push_back(
        Leaf{leaf.value, std::move(cert->device), std::move(cert->user), std::move(cert->kind), node.signature_key});
  }
  return roster;
}

Result<std::vector<Candidate>> Room::candidates(std::span<const crypto::Bytes> adds) const {
  // Candidates come before any commit, so lifetimes are checked against the system clock.
  return candidates_at(adds, system_seconds());
}

Result<std::vector<Candidate>> Room::candidates(std::span<const crypto::Bytes> adds, int64_t now) const {
  return candidates_at(adds, unix_seconds(now));
}

Result<std::vector<Candidate>> Room::candidates_at(std::span<const crypto::Bytes> adds, uint64_t today) const {
  std::vector<Candidate> found;
  if (!group_) return found;
  const bool post_quantum = keys_.suite().post_quantum();
  for (const crypto::Bytes& add : adds) {
    auto key_package = read_add(add, *group_, today);
    if (!key_package) return std::unexpected(std::move(key_package.error()));
    if (!*key_package) continue;
    const mls::KeyPackage& package = (*key_package)->key_package();
    if (!key_package_ok(package, post_quantum)) return std::unexpected(composed(kKeyPackageKeyLengthText));
    auto cert = ca_.validate(credential_identity(package.leaf_node.credential), package.leaf_node.signature_key);
    if (!cert) continue;
    found.push_back(Candidate{cert->device, cert->user, cert->kind, package.leaf_node.signature_key});
  }
  for (const mls::PendingProposal& pending : group_->public_group().pending_proposals().all()) {
    const mls::KeyPackage* package = pending_add(pending);
    if (package == nullptr || !lifetime_covers(*package, today)) continue;
    auto cert = ca_.validate(credential_identity(package->leaf_node.credential), package->leaf_node.signature_key);
    if (!cert) continue;
    found.push_back(Candidate{cert->device, cert->user, cert->kind, package->leaf_node.signature_key});
  }
  return found;
}

size_t Room::drop_unwanted_proposals(const CommitRequest& request) {
  std::vector<crypto::Bytes> unwanted;
  const bool post_quantum = keys_.suite().post_quantum();
  const uint64_t now = unix_seconds(request.now);
  for (const mls::PendingProposal& pending : group_->public_group().pending_proposals().all()) {
    const mls::KeyPackage* package = pending_add(pending);
    if (package == nullptr) continue;
    auto cert = ca_.validate(credential_identity(package->leaf_node.credential), package->leaf_node.signature_key);
    if (!cert || expired(*cert, request.now) || kept_out(request.keep_out, cert->device) ||
        !key_package_ok(*package, post_quantum) || !lifetime_covers(*package, now)) {
      unwanted.push_back(pending.ref);
    }
  }
  for (const crypto::Bytes& ref : unwanted) {
    group_->remove_pending_proposal(ref);
    const std::unique_lock lock(storage_->lock);
    (void)group_->save(storage_->storage);
  }
  return unwanted.size();
}

Result<CommitOutput> Room::commit(const CommitRequest& request, std::span<const Member> members) {
  const std::vector<Leaf> roster = leaves();
  if (!group_) return std::unexpected(composed(kNotInRoomText));
  const bool post_quantum = keys_.suite().post_quantum();
  if (!tree_ok(group_->ratchet_tree(), post_quantum)) return std::unexpected(composed(kTreeKeyLengthText));

  const size_t dropped = drop_unwanted_proposals(request);

  std::vector<mls::ValidKeyPackage> kept;
  std::vector<DeviceCertificate> added;
  for (const crypto::Bytes& add : request.adds) {
    auto key_package = read_add(add, *group_, unix_seconds(request.now));
    if (!key_package) return std::unexpected(std::move(key_package.error()));
    if (!*key_package) continue;
    const mls::KeyPackage& package = (*key_package)->key_package();
    if (!key_package_ok(package, post_quantum)) return std::unexpected(composed(kKeyPackageKeyLengthText));
    auto cert = ca_.validate(credential_identity(package.leaf_node.credential), package.leaf_node.signature_key);
    if (!cert) return std::unexpected(composed(kInvalidMemberText));
    if (expired(*cert, request.now)) return std::unexpected(composed(kExpiredText));
    if (kept_out(request.keep_out, cert->device)) continue;
    kept.push_back(std::move(**key_package));
    added.push_back(std::move(*cert));
  }
  // The service's Remove proposals that the commit carries remove their leaves as surely as
  // remove_leaves does.
  std::vector<uint32_t> removed_leaves = request.remove_leaves;
  bool pending_remove = false;
  const auto& pending = group_->public_group().pending_proposals();
  for (const mls::PendingProposal& proposal : pending.all()) {
    if (const auto* remove = std::get_if<mls::Remove>(&proposal.proposal.value)) {
      pending_remove = true;
      removed_leaves.push_back(remove->removed.value);
    }
    const mls::KeyPackage* package = pending_add(proposal);
    if (package == nullptr) continue;
    auto cert = ca_.validate(credential_identity(package->leaf_node.credential), package->leaf_node.signature_key);
    if (cert) added.push_back(std::move(*cert));
  }

  if (kept.empty() && request.remove_leaves.empty() && !request.rotate && pending.empty() && dropped > 0) {
    return std::unexpected(composed(kNothingToCommitText));
  }

  const bool full_history = keys_.history_mode() == "full";
  std::vector<std::string> new_users;
  if (full_history) {
    for (const DeviceCertificate& cert : added) {
      const bool in_room = std::any_of(roster.begin(), roster.end(), [&cert](const Leaf& leaf) { return leaf.user == cert.user; });
      if (!in_room && std::find(new_users.begin(), new_users.end(), cert.user) == new_users.end()) {
        new_users.push_back(cert.user);
      }
    }
  }

  bool new_room_key = request.rotate || !request.remove_leaves.empty() || pending_remove ||
                      (!added.empty() && !full_history);
  const crypto::SecretBytes* current_key = nullptr;
  if (!new_room_key) {
    current_key = keys_.sole_current_room_key();
    new_room_key = current_key == nullptr;
  }
  int64_t generation = keys_.state().generation;
  if (new_room_key) {
    auto next = next_generation();
    if (!next) return std::unexpected(std::move(next.error()));
    generation = *next;
  }

  mls::CommitRequest mls_request;
  mls_request.adds = std::move(kept);
  for (const uint32_t leaf : request.remove_leaves) mls_request.removes.push_back(mls::LeafIndex{leaf});
  mls_request.rules = room_proposal_rules(request.now);
  auto messages = group_->commit(mls_request, signer_);
  if (!messages) return std::unexpected(Error(messages.error()));
  const mls::StagedCommit* staged = group_->pending_commit();
  if (staged == nullptr) return std::unexpected(Error::mls(mls::ErrorKind::kMisuse, "no pending commit"));

  auto epoch_key = export_epoch_key(*staged, room_, post_quantum);
  if (!epoch_key) return std::unexpected(std::move(epoch_key.error()));
  const auto room_epoch = keys_.room_epoch(staged->epoch().value);
  if (!room_epoch) return std::unexpected(std::move(room_epoch.error()));
  const uint64_t epoch = *room_epoch;
  auto commit = encode_message(messages->commit);
  if (!commit) return std::unexpected(std::move(commit.error()));
  const crypto::Bytes hash = commit_hash(*commit);

  const auto g = static_cast<uint64_t>(generation);  // never negative here
  crypto::SecretBytes room_key = new_room_key ? random_key(keys_.suite().key_size()) : current_key->clone();
  auto key_records = commit_key_records(device_.seed.view(), room_, device_.device, hash, g, epoch,
                                        room_key.view(), epoch_key->view(), new_room_key);
  if (!key_records) return std::unexpected(std::move(key_records.error()));

  std::vector<Envelope> envelopes;
  const auto by_user = members_by_user(members);
  const auto seal = [&](const Member& member, uint64_t sealed_generation, crypto::ByteView key) -> Result<void> {
    auto sealed = seal_envelope(member.public_key, {room_, member.user, sealed_generation, member.version}, key);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    envelopes.push_back(Envelope{member.user, member.version, sealed_generation, std::move(*sealed)});
    return {};
  };
  if (new_room_key) {
    for (const auto& [user, member] : by_user) {
      if (auto done = seal(member, g, room_key.view()); !done) return std::unexpected(std::move(done.error()));
    }
  }
  for (const std::string& user : new_users) {
    const auto member = by_user.find(user);
    if (member == by_user.end()) continue;
    for (const auto& [held_generation, held] : keys_.state().archives) {
      if ((new_room_key && held_generation == g) || held.empty()) continue;
      if (auto done = seal(member->second, held_generation, held.front().view()); !done) {
        return std::unexpected(std::move(done.error()));
      }
    }
  }

  auto group_info = encode_message(messages->group_info);
  if (!group_info) return std::unexpected(std::move(group_info.error()));
  std::optional<crypto::Bytes> welcome;
  if (messages->welcome) {
    auto encoded = encode_message(*messages->welcome);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    welcome = std::move(*encoded);
  }

  std::vector<DeviceChange> changes;
  for (const DeviceCertificate& cert : added) changes.push_back({cert.device, cert.user, true, true});
  for (const Leaf& leaf : roster) {
    if (std::find(removed_leaves.begin(), removed_leaves.end(), leaf.leaf) != removed_leaves.end()) {
      changes.push_back({leaf.device, leaf.user, false, true});
    }
  }

  pending_ = PendingUpdate{epoch, std::move(*epoch_key), generation, std::move(room_key)};
  return CommitOutput{std::move(*commit), std::move(*group_info), std::move(welcome), std::move(*key_records),
                      std::move(envelopes), std::move(changes)};
}

Result<void> Room::commit_accepted(int64_t now) {
  if (!group_) return std::unexpected(composed(kNotInRoomText));
  if (group_->pending_commit() != nullptr) {
    if (auto merged = group_->merge_pending_commit(); !merged) return std::unexpected(Error(merged.error()));
    if (auto stored = store_group(*group_); !stored) return stored;
  }
  if (pending_) {
    keys_.enter_epoch(pending_->epoch, std::move(pending_->epoch_key), now);
    keys_.hold_room_key(pending_->generation, pending_->room_key.view());
    pending_.reset();
  } else {
    keys_.epoch_began(now);
  }
  return {};
}

Result<void> Room::commit_refused() {
  if (group_ && group_->pending_commit() != nullptr) {
    group_->clear_pending_commit();
    if (auto stored = store_group(*group_); !stored) return stored;
  }
  pending_.reset();
  return {};
}

Result<crypto::Bytes> Room::group_info() const {
  if (!group_) return std::unexpected(composed(kNotInRoomText));
  auto info = group_->group_info(signer_, true);
  if (!info) return std::unexpected(Error(info.error()));
  return encode_message(mls::MlsMessage{std::move(*info)});
}

}  // namespace corvane::room
