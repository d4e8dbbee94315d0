/*
 * Brings this device into a group by a commit of its own, built from an encoded GroupInfo, with no
 * Welcome needed. A new room starts empty and then takes the same path as a rejoin: forget the old
 * group, check the GroupInfo and tree, join, check the members, then make a room key and seal it
 * to them. The new group stays in a local until the last step that can fail has passed; only then
 * do the room's group and keys move to the new epoch together.
 */
#include <memory>
#include <utility>
#include <vector>

#include "groupbase/keycheck.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "room/credential.h"
#include "room/key_material.h"
#include "room/record.h"
#include "room/room.h"
#include "room/room_group.h"

namespace corvane::room {
namespace {

// The group's tree: the one handed in, else the GroupInfo's extension; none when neither is there
// or the extension does not read.
std::optional<mls::RatchetTreeNodes> tree_of(const mls::GroupInfo& info,
                                             std::optional<mls::RatchetTreeNodes> handed_in) {
  if (handed_in) return handed_in;
  auto carried = mls::read_extension<mls::RatchetTreeNodes>(info.extensions);
  if (!carried) return std::nullopt;
  return std::move(*carried);
}

}  // namespace

// Matches on the certified device name, not on the signature key, so a leaf this device left under
// an earlier key is found too. Leaves whose certificate does not validate are passed over, and a
// tree that cannot be built gives an empty list, not an error.
std::vector<mls::LeafIndex> Room::own_stale_leaves(const mls::RatchetTreeNodes& nodes) const {
  std::vector<mls::LeafIndex> stale;
  auto tree = mls::PublicTree::from_nodes(nodes);
  if (!tree) return stale;
  for (const mls::LeafIndex leaf : tree->members()) {
    const mls::LeafNode* node = tree->leaf_node(leaf);
    auto cert = ca_.validate(groupbase::credential_identity(node->credential), node->signature_key);
    if (cert && cert->device == device_.device) stale.push_back(leaf);
  }
  return stale;
}

// The old group and its storage are given up before any input is read, so an error does not
// restore them: the room is then in no group and has to join again.
Result<CommitOutput> Room::join_by_external_commit(crypto::ByteView group_info, std::span<const Member> members,
                                                   RoomEpoch epoch_base, int64_t now,
                                                   std::optional<crypto::ByteView> ratchet_tree) {
  // A rejoin starts from nothing but the keys: earlier epochs stay readable.
  group_.reset();
  storage_ = std::make_unique<groupbase::LockedStorage>();
  keys_.leave_group(epoch_base);

  auto message = mls::decode_mls_message(group_info);
  if (!message) return std::unexpected(Error(message.error()));
  auto* info = std::get_if<mls::GroupInfo>(&message->body);
  if (info == nullptr) return std::unexpected(Error::text(kNotGroupInfoText));
  // Taken from the GroupInfo because keys_ learns the suite only at enter_group() near the end;
  // until then every length check, key size and export has to use this local.
  const auto suite = groupbase::Suite::of(info->group_context.cipher_suite);
  if (!suite) return std::unexpected(std::move(suite.error()));
  auto handed_in = read_ratchet_tree(ratchet_tree);
  if (!handed_in) return std::unexpected(std::move(handed_in.error()));
  // Passes a copy, since handed_in itself is moved into the join request below, while this tree
  // still has to serve the key length check and the search for stale leaves.
  auto tree = tree_of(*info, *handed_in);
  if (!tree || !groupbase::tree_in_ok(*tree, *suite)) {
    return std::unexpected(Error::composed(std::string(kTreeKeyLengthText)));
  }

  auto credential = credential_with_key(device_);
  if (!credential) return std::unexpected(std::move(credential.error()));
  const auto provider = mls::SuiteProvider::of(suite->cipher_suite());
  if (!provider) return std::unexpected(Error(provider.error()));
  mls::ExternalJoinRequest request{
      std::move(*info), std::move(*handed_in),
      mls::MemberIdentity{std::move(credential->credential), mls::default_capabilities(), {}}, own_stale_leaves(*tree),
      groupbase::unix_seconds(now)};
  auto joined = mls::Group::join_by_external_commit(*provider, request, signer_);
  if (!joined) return std::unexpected(Error(joined.error()));
  mls::Group& group = joined->group;
  // Has to pass before a room key is made: one member the authority does not vouch for fails the
  // whole join.
  if (auto valid = validate_members(group, ca_); !valid) return std::unexpected(std::move(valid.error()));

  auto epoch_key = export_epoch_key(group, room_, *suite);
  if (!epoch_key) return std::unexpected(std::move(epoch_key.error()));
  auto commit = encode_message(joined->commit);
  if (!commit) return std::unexpected(std::move(commit.error()));
  // Taken over the very bytes returned as the commit, so the key records belong to what is posted.
  const crypto::Bytes hash = commit_hash(*commit);

  // An external join always makes a new room key, where Room::commit may carry the current one on;
  // hence the true passed to the key records and an envelope for each user below.
  auto generation = next_generation();
  if (!generation) return std::unexpected(std::move(generation.error()));
  const uint64_t g = generation->value;
  const auto epoch = keys_.room_epoch(group.epoch());
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  const crypto::SecretBytes room_key = random_key(suite->key_size());
  auto key_records = commit_key_records(device_.seed.view(), room_, device_.device, hash, g, epoch->value,
                                        room_key.view(), epoch_key->view(), true);
  if (!key_records) return std::unexpected(std::move(key_records.error()));

  std::vector<Envelope> envelopes;
  // Sealed only to the people of the group this commit makes.
  const std::vector<Member> in_roster = members_in_roster(members, roster_users(group, ca_));
  for (const auto& [user, member] : members_by_user(in_roster)) {
    auto sealed = seal_envelope(member.public_key, {room_, member.user, g, member.version}, room_key.view());
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    envelopes.push_back(Envelope{member.user, member.version, g, std::move(*sealed)});
  }

  auto new_info = group.group_info(signer_, false);
  if (!new_info) return std::unexpected(Error(new_info.error()));
  auto info_bytes = encode_message(mls::MlsMessage{std::move(*new_info)});
  if (!info_bytes) return std::unexpected(std::move(info_bytes.error()));
  // The last step that can fail. Storing any later could leave keys_ in an epoch whose group was
  // not stored.
  if (auto stored = store_group(group); !stored) return std::unexpected(std::move(stored.error()));

  group_ = std::move(group);
  // The keys are entered at once, not parked in pending_ until the verdict as Room::commit does.
  keys_.enter_group(*suite);
  keys_.enter_epoch(*epoch, std::move(*epoch_key), now);
  // Made here; the room is saved with it only once the service has taken the join.
  keys_.hold_confirmed_room_key(*generation, room_key.view());
  // There is no Welcome, as nobody else is added, and the list of device changes is left empty
  // even when stale leaves were found.
  return CommitOutput{std::move(*commit),      std::move(*info_bytes), std::nullopt,
                      std::move(*key_records), std::move(envelopes),   {}};
}

// On failure the half-joined room is dropped with the error, so a caller only ever receives a room
// that is already in the new epoch, paired with the commit to post.
Result<std::pair<Room, CommitOutput>> Room::join_external(std::string room, const Device& device,
                                                          const groupbase::CertificateAuthority& ca,
                                                          groupbase::Clock clock, crypto::ByteView group_info,
                                                          std::span<const Member> members, RoomEpoch epoch_base,
                                                          int64_t now, std::optional<crypto::ByteView> ratchet_tree) {
  Room joining = empty(std::move(room), device, ca, std::move(clock));
  auto output = joining.join_by_external_commit(group_info, members, epoch_base, now, ratchet_tree);
  if (!output) return std::unexpected(std::move(output.error()));
  return std::pair<Room, CommitOutput>(std::move(joining), std::move(*output));
}

}  // namespace corvane::room
