/*
 * Turns a room into packed saved state and back, and answers small queries about its epoch, tree
 * and members. Loading fills a fresh storage, reads the group from it by its saved id, then
 * rebuilds the keys; a Room is built only once these steps have succeeded. Saving dumps the
 * storage rather than the in-memory group, so a group change must be written there before save()
 * can carry it.
 */
#include "room/room.h"

#include <mutex>
#include <utility>

#include "groupbase/proposal_rules.h"
#include "groupbase/state_pack.h"
#include "keys/base64.h"
#include "mls/codec/codec.h"
#include "room/saved_state.h"

namespace corvane::room {

// signer_ is built from the device_ member because the parameter has been moved from by then.
// Members initialize in declaration order, so device_ must stay declared ahead of signer_.
Room::Room(RoomKeys keys, std::optional<mls::Group> group, std::string room, Device device,
           groupbase::CertificateAuthority ca, groupbase::Clock clock,
           std::unique_ptr<groupbase::LockedStorage> storage)
    : keys_(std::move(keys)),
      group_(std::move(group)),
      room_(std::move(room)),
      device_(std::move(device)),
      signer_(device_.seed.view()),
      ca_(std::move(ca)),
      clock_(std::move(clock)),
      storage_(std::move(storage)) {}

Room Room::empty(std::string room, const Device& device, const groupbase::CertificateAuthority& ca,
                 groupbase::Clock clock) {
  return Room(RoomKeys(), std::nullopt, std::move(room), device.clone(), ca, std::move(clock),
              std::make_unique<groupbase::LockedStorage>());
}

Result<Room> Room::load(crypto::ByteView state, const Device& device, const groupbase::CertificateAuthority& ca,
                        groupbase::Clock clock) {
  auto saved = groupbase::state::read_unpacked(state, [](json::TextSource& json) { return read_saved_room(json); });
  if (!saved) return std::unexpected(std::move(saved.error()));

  // Held by pointer so that a Room can move while the storage and its lock stay at one address.
  auto storage = std::make_unique<groupbase::LockedStorage>();
  {
    // This exclusive lock must end with its block: the group is read below under a shared lock on
    // the same object, which this thread cannot take while still holding this one.
    const std::unique_lock lock(storage->lock);
    if (auto filled = groupbase::fill_storage(storage->storage, saved->storage); !filled) {
      return std::unexpected(std::move(filled.error()));
    }
  }

  // Stays empty when no group id was saved. RoomKeys::from_saved is told whether a group was
  // really loaded, not whether an id was present, so this step comes before the keys.
  std::optional<mls::Group> group;
  if (saved->group_id) {
    const auto group_id = keys::from_base64(*saved->group_id, keys::kBase64Standard);
    if (!group_id) return std::unexpected(Error::text(kRoomStateText));
    const std::shared_lock lock(storage->lock);
    auto loaded = mls::Group::load(storage->storage, *group_id);
    if (!loaded) return std::unexpected(Error(loaded.error()));
    group = std::move(*loaded);
  }
  // The room configuration (wire formats, padding, kept epochs, the tree outside the Welcome) is
  // not part of a stored group here: every group operation applies the current configuration, so
  // a group saved under other settings runs under today's without rewriting anything.
  auto keys = RoomKeys::from_saved(std::move(saved->keys), group.has_value());
  if (!keys) return std::unexpected(std::move(keys.error()));
  return Room(std::move(*keys), std::move(group), std::move(saved->room), device.clone(), ca, std::move(clock),
              std::move(storage));
}

uint64_t Room::clock_seconds() const { return groupbase::unix_seconds(clock_()); }

crypto::SecretBytes Room::save() const {
  groupbase::StorageDump dump;
  {
    const std::shared_lock lock(storage_->lock);
    dump = groupbase::dump_storage(storage_->storage);
  }
  std::optional<crypto::Bytes> group_id;
  // Only the id is recorded beside the dump; load() uses it to find the group among the stored
  // entries.
  if (group_) group_id = group_->group_id();
  return groupbase::state::pack(saved_room_json(room_, group_id, dump, keys_.state()).view());
}

// With an epoch base of 100 and a group at epoch 3 this gives 103. No group is a success holding
// an empty optional, not an error.
Result<std::optional<RoomEpoch>> Room::epoch() const {
  if (!group_) return std::optional<RoomEpoch>();
  auto epoch = keys_.room_epoch(group_->epoch());
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  return std::optional<RoomEpoch>(*epoch);
}

Result<crypto::Bytes> Room::ratchet_tree() const {
  if (!group_) return std::unexpected(Error::composed(std::string(kNotInRoomText)));
  mls::Writer writer;
  group_->ratchet_tree().encode(writer);
  // The writer is checked once, after the whole tree is encoded, and before its bytes are taken.
  if (!writer.ok()) return std::unexpected(Error::mls(mls::ErrorKind::Internal, "the ratchet tree does not encode"));
  return writer.take();
}

bool Room::needs_update(int64_t now) noexcept {
  // Returning here keeps a room without a group from having a start time recorded by update_due.
  if (!group_) return false;
  return keys_.update_due(now);
}

void Room::defer_update(int64_t now) noexcept { keys_.defer_update(now); }

Result<groupbase::DeviceCertificate> Room::validate_member(crypto::ByteView identity,
                                                           crypto::ByteView signature_key) const {
  auto certificate = ca_.validate(identity, signature_key);
  // The authority's own error is replaced by one fixed text, so callers cannot tell why validation
  // failed.
  if (!certificate) return std::unexpected(Error::composed(std::string(kInvalidMemberText)));
  return std::move(*certificate);
}

}  // namespace corvane::room
