// This device's commits: the devices it may bring in, the commit built step by step, and the
// service's verdict on it.
#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "groupbase/certificate.h"
#include "groupbase/keycheck.h"
#include "mls/keypackages/key_package_validation.h"
#include "room/key_material.h"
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

// Who a commit brings in and takes out: the request's adds and removals, then the service's
// pending proposals that the commit carries with them.
struct MembershipChanges {
  std::vector<mls::ValidKeyPackage> adds;           // the request's key packages the commit carries
  std::vector<groupbase::DeviceCertificate> added;  // their devices, then those of the pending Adds
  // The request's removals, then the pending Removes': those remove their leaves as surely.
  std::vector<mls::LeafIndex> removed_leaves;
  bool pending_remove = false;  // a pending Remove is among them
  bool pending = false;         // the group holds pending proposals of any kind
};

// The request's adds, each validated for the group at the request's time. One of another suite is
// skipped and a kept-out device left out; a wrong key length, a certificate the authority does not
// vouch for or one expired at the request's time fails the commit.
Result<MembershipChanges> read_request_adds(const CommitRequest& request, const mls::Group& group,
                                            const groupbase::CheckedCertificates& ca, groupbase::Suite suite) {
  MembershipChanges changes;
  for (const crypto::Bytes& add : request.adds) {
    auto key_package = read_add(add, group, groupbase::unix_seconds(request.now));
    if (!key_package) return std::unexpected(std::move(key_package.error()));
    if (!*key_package) continue;
    const mls::KeyPackage& package = (*key_package)->key_package();
    if (!groupbase::key_package_ok(package, suite)) return std::unexpected(composed(kKeyPackageKeyLengthText));
    auto cert =
        ca.validate(groupbase::credential_identity(package.leaf_node.credential), package.leaf_node.signature_key);
    if (!cert) return std::unexpected(composed(kInvalidMemberText));
    if (groupbase::expired(*cert, request.now)) return std::unexpected(composed(kExpiredText));
    if (kept_out(request.keep_out, cert->device)) continue;
    changes.adds.push_back(std::move(**key_package));
    changes.added.push_back(std::move(*cert));
  }
  changes.removed_leaves = request.remove_leaves;
  return changes;
}

// Adds what the group's pending proposals change: the leaves of Removes, and the devices of Adds
// whose certificates the authority vouches for.
void add_pending_proposals(const mls::Group& group, const groupbase::CheckedCertificates& ca,
                           MembershipChanges& changes) {
  const auto& pending = group.public_group().pending_proposals();
  changes.pending = !pending.empty();
  for (const mls::PendingProposal& proposal : pending.all()) {
    if (const auto* remove = std::get_if<mls::Remove>(&proposal.proposal.value)) {
      changes.pending_remove = true;
      changes.removed_leaves.push_back(remove->removed);
    }
    const mls::KeyPackage* package = pending_add(proposal);
    if (package == nullptr) continue;
    auto cert =
        ca.validate(groupbase::credential_identity(package->leaf_node.credential), package->leaf_node.signature_key);
    if (cert) changes.added.push_back(std::move(*cert));
  }
}

// The users with a device in the group once the commit is merged: the roster's less the removed
// leaves, and the added devices'.
std::set<std::string, std::less<>> users_after_commit(const std::vector<Leaf>& roster,
                                                      const MembershipChanges& changes) {
  std::set<std::string, std::less<>> users;
  const std::vector<mls::LeafIndex>& removed = changes.removed_leaves;
  for (const Leaf& leaf : roster) {
    if (std::find(removed.begin(), removed.end(), leaf.leaf) == removed.end()) users.insert(leaf.user);
  }
  for (const groupbase::DeviceCertificate& cert : changes.added) users.insert(cert.user);
  return users;
}

// Whether the commit was left with nothing to do by dropping unwanted pending Adds: nothing asked
// for, nothing pending any more.
bool nothing_to_commit(const CommitRequest& request, const MembershipChanges& changes, size_t dropped) {
  return changes.adds.empty() && request.remove_leaves.empty() && !request.rotate && !changes.pending && dropped > 0;
}

// The users the commit adds who have no device in the room yet, in the order they come.
std::vector<std::string> users_new_to_room(const std::vector<groupbase::DeviceCertificate>& added,
                                           const std::vector<Leaf>& roster) {
  std::vector<std::string> new_users;
  for (const groupbase::DeviceCertificate& cert : added) {
    const bool in_room =
        std::any_of(roster.begin(), roster.end(), [&cert](const Leaf& leaf) { return leaf.user == cert.user; });
    if (!in_room && std::find(new_users.begin(), new_users.end(), cert.user) == new_users.end()) {
      new_users.push_back(cert.user);
    }
  }
  return new_users;
}

// The room key a commit carries into its epoch.
struct CommitRoomKey {
  bool fresh = false;  // a new key, of the next generation
  Generation generation;
  crypto::SecretBytes key;
};

// A new room key when the request rotates, when anyone leaves, when devices join a room whose
// history is not "full", or when the current key is not confirmed; else the current one. A key that
// only reached this device in an envelope may be anyone's: sealing the next epoch under it would
// hand the epoch to whoever chose it. "room key generation out of range" when a new one cannot be
// numbered.
Result<CommitRoomKey> choose_room_key(const RoomKeys& keys, const CommitRequest& request,
                                      const MembershipChanges& changes, bool full_history) {
  const bool due = request.rotate || !request.remove_leaves.empty() || changes.pending_remove ||
                   (!changes.added.empty() && !full_history);
  if (!due) {
    if (const crypto::SecretBytes* current = keys.confirmed_current_room_key()) {
      // A confirmed current key is held under the current generation.
      return CommitRoomKey{false, *keys.state().generation, current->clone()};
    }
  }
  auto next = keys.next_generation();
  if (!next) return std::unexpected(std::move(next.error()));
  return CommitRoomKey{true, *next, random_key(keys.suite().key_size())};
}

// The epoch this device's commit opens, staged in the group until the service's verdict.
struct StagedEpoch {
  mls::CommitMessages messages;
  crypto::SecretBytes epoch_key;
  RoomEpoch epoch;
  crypto::Bytes commit;  // the commit's MLSMessage as posted
};

// Builds and stages the MLS commit of the kept adds, the request's removals and the pending
// proposals, and derives the staged epoch's key.
Result<StagedEpoch> stage_commit(mls::Group& group, const mls::SigningKey& signer, const RoomKeys& keys,
                                 std::string_view room, const CommitRequest& request,
                                 std::vector<mls::ValidKeyPackage> adds) {
  mls::CommitRequest mls_request;
  mls_request.adds = std::move(adds);
  mls_request.removes.insert(mls_request.removes.end(), request.remove_leaves.begin(), request.remove_leaves.end());
  mls_request.rules = groupbase::room_proposal_rules(request.now);
  auto messages = group.commit(mls_request, signer);
  if (!messages) return std::unexpected(Error(messages.error()));
  const mls::StagedCommit* staged = group.pending_commit();
  if (staged == nullptr) return std::unexpected(Error::mls(mls::ErrorKind::Misuse, "no pending commit"));

  auto epoch_key = export_epoch_key(*staged, room, keys.suite());
  if (!epoch_key) return std::unexpected(std::move(epoch_key.error()));
  const auto epoch = keys.room_epoch(staged->epoch());
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  auto commit = encode_message(messages->commit);
  if (!commit) return std::unexpected(std::move(commit.error()));
  return StagedEpoch{std::move(*messages), std::move(*epoch_key), *epoch, std::move(*commit)};
}

// The commit's envelopes: a new room key sealed to every member; then, for each user new to a
// "full" history room, every other held generation's first key, which is its confirmed one where
// it has one.
Result<std::vector<Envelope>> seal_commit_envelopes(std::string_view room, std::span<const Member> members,
                                                    const CommitRoomKey& room_key,
                                                    const std::vector<std::string>& new_users, const RoomKeys& keys) {
  std::vector<Envelope> envelopes;
  const auto by_user = members_by_user(members);
  const auto seal = [&](const Member& member, uint64_t generation, crypto::ByteView key) -> Result<void> {
    auto sealed = seal_envelope(member.public_key, {room, member.user, generation, member.version}, key);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    envelopes.push_back(Envelope{member.user, member.version, generation, std::move(*sealed)});
    return {};
  };
  const uint64_t generation = room_key.generation.value;
  if (room_key.fresh) {
    for (const auto& [user, member] : by_user) {
      if (auto done = seal(member, generation, room_key.key.view()); !done)
        return std::unexpected(std::move(done.error()));
    }
  }
  for (const std::string& user : new_users) {
    const auto member = by_user.find(user);
    if (member == by_user.end()) continue;
    for (const auto& [held_generation, held] : keys.state().archives) {
      if ((room_key.fresh && held_generation == room_key.generation) || held.empty()) continue;
      if (auto done = seal(member->second, held_generation.value, held.front().view()); !done) {
        return std::unexpected(std::move(done.error()));
      }
    }
  }
  return envelopes;
}

// The new epoch's GroupInfo and the Welcome for the added members, encoded.
struct Announcements {
  crypto::Bytes group_info;
  std::optional<crypto::Bytes> welcome;
};

Result<Announcements> encode_announcements(const mls::CommitMessages& messages) {
  auto group_info = encode_message(messages.group_info);
  if (!group_info) return std::unexpected(std::move(group_info.error()));
  std::optional<crypto::Bytes> welcome;
  if (messages.welcome) {
    auto encoded = encode_message(*messages.welcome);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    welcome = std::move(*encoded);
  }
  return Announcements{std::move(*group_info), std::move(welcome)};
}

// The devices that come and go, added ones first, then the roster's devices on removed leaves.
std::vector<DeviceChange> device_changes(const MembershipChanges& changes, const std::vector<Leaf>& roster) {
  std::vector<DeviceChange> device_changes;
  for (const groupbase::DeviceCertificate& cert : changes.added)
    device_changes.push_back({cert.device, cert.user, true, true});
  const std::vector<mls::LeafIndex>& removed = changes.removed_leaves;
  for (const Leaf& leaf : roster) {
    if (std::find(removed.begin(), removed.end(), leaf.leaf) != removed.end()) {
      device_changes.push_back({leaf.device, leaf.user, false, true});
    }
  }
  return device_changes;
}

}  // namespace

std::vector<Leaf> Room::leaves() const {
  std::vector<Leaf> roster;
  if (!group_) return roster;
  // Read in place: copying every member's credential costs more than the remembered checks.
  const mls::PublicTree& tree = group_->public_group().tree();
  for (const mls::LeafIndex leaf : tree.members()) {
    const mls::LeafNode& node = *tree.leaf_node(leaf);
    auto cert = ca_.validate(groupbase::credential_identity(node.credential), node.signature_key);
    if (!cert) continue;
    roster.push_back(
        Leaf{leaf, std::move(cert->device), std::move(cert->user), std::move(cert->kind), node.signature_key});
  }
  return roster;
}

Result<std::vector<Candidate>> Room::candidates(std::span<const crypto::Bytes> adds) const {
  // Candidates come before any commit, so lifetimes are checked against the room's clock.
  return candidates_at(adds, clock_seconds());
}

Result<std::vector<Candidate>> Room::candidates(std::span<const crypto::Bytes> adds, int64_t now) const {
  return candidates_at(adds, groupbase::unix_seconds(now));
}

Result<std::vector<Candidate>> Room::candidates_at(std::span<const crypto::Bytes> adds, uint64_t today) const {
  std::vector<Candidate> found;
  if (!group_) return found;
  const groupbase::Suite suite = keys_.suite();
  for (const crypto::Bytes& add : adds) {
    auto key_package = read_add(add, *group_, today);
    if (!key_package) return std::unexpected(std::move(key_package.error()));
    if (!*key_package) continue;
    const mls::KeyPackage& package = (*key_package)->key_package();
    if (!groupbase::key_package_ok(package, suite)) return std::unexpected(composed(kKeyPackageKeyLengthText));
    auto cert =
        ca_.validate(groupbase::credential_identity(package.leaf_node.credential), package.leaf_node.signature_key);
    if (!cert) continue;
    found.push_back(Candidate{cert->device, cert->user, cert->kind, package.leaf_node.signature_key});
  }
  for (const mls::PendingProposal& pending : group_->public_group().pending_proposals().all()) {
    const mls::KeyPackage* package = pending_add(pending);
    if (package == nullptr || !lifetime_covers(*package, today)) continue;
    auto cert =
        ca_.validate(groupbase::credential_identity(package->leaf_node.credential), package->leaf_node.signature_key);
    if (!cert) continue;
    found.push_back(Candidate{cert->device, cert->user, cert->kind, package->leaf_node.signature_key});
  }
  return found;
}

size_t Room::drop_unwanted_proposals(const CommitRequest& request) {
  std::vector<crypto::Bytes> unwanted;
  const groupbase::Suite suite = keys_.suite();
  const uint64_t now = groupbase::unix_seconds(request.now);
  for (const mls::PendingProposal& pending : group_->public_group().pending_proposals().all()) {
    const mls::KeyPackage* package = pending_add(pending);
    if (package == nullptr) continue;
    auto cert =
        ca_.validate(groupbase::credential_identity(package->leaf_node.credential), package->leaf_node.signature_key);
    if (!cert || groupbase::expired(*cert, request.now) || kept_out(request.keep_out, cert->device) ||
        !groupbase::key_package_ok(*package, suite) || !lifetime_covers(*package, now)) {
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
  const groupbase::Suite suite = keys_.suite();
  if (!groupbase::tree_ok(group_->ratchet_tree(), suite)) return std::unexpected(composed(kTreeKeyLengthText));

  const size_t dropped = drop_unwanted_proposals(request);
  auto changes = read_request_adds(request, *group_, ca_, suite);
  if (!changes) return std::unexpected(std::move(changes.error()));
  add_pending_proposals(*group_, ca_, *changes);
  if (nothing_to_commit(request, *changes, dropped)) return std::unexpected(composed(kNothingToCommitText));

  // A "full" history room sends the users it takes in every room key it holds.
  const bool full_history = keys_.history_mode() == "full";
  const std::vector<std::string> new_users =
      full_history ? users_new_to_room(changes->added, roster) : std::vector<std::string>();
  auto room_key = choose_room_key(keys_, request, *changes, full_history);
  if (!room_key) return std::unexpected(std::move(room_key.error()));

  auto staged = stage_commit(*group_, signer_, keys_, room_, request, std::move(changes->adds));
  if (!staged) return std::unexpected(std::move(staged.error()));
  auto key_records = commit_key_records(device_.seed.view(), room_, device_.device, commit_hash(staged->commit),
                                        room_key->generation.value, staged->epoch.value, room_key->key.view(),
                                        staged->epoch_key.view(), room_key->fresh);
  if (!key_records) return std::unexpected(std::move(key_records.error()));
  const std::vector<Member> in_roster = members_in_roster(members, users_after_commit(roster, *changes));
  auto envelopes = seal_commit_envelopes(room_, in_roster, *room_key, new_users, keys_);
  if (!envelopes) return std::unexpected(std::move(envelopes.error()));
  auto announcements = encode_announcements(staged->messages);
  if (!announcements) return std::unexpected(std::move(announcements.error()));

  pending_ = PendingUpdate{staged->epoch, std::move(staged->epoch_key), room_key->generation, std::move(room_key->key)};
  return CommitOutput{std::move(staged->commit),
                      std::move(announcements->group_info),
                      std::move(announcements->welcome),
                      std::move(*key_records),
                      std::move(*envelopes),
                      device_changes(*changes, roster)};
}

Result<void> Room::commit_accepted(int64_t now) {
  if (!group_) return std::unexpected(composed(kNotInRoomText));
  if (group_->pending_commit() != nullptr) {
    if (auto merged = group_->merge_pending_commit(); !merged) return std::unexpected(Error(merged.error()));
    if (auto stored = store_group(*group_); !stored) return stored;
  }
  if (pending_) {
    keys_.enter_epoch(pending_->epoch, std::move(pending_->epoch_key), now);
    // This device made the key, or carried on a confirmed one, and the service took the commit.
    keys_.hold_confirmed_room_key(pending_->generation, pending_->room_key.view());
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
