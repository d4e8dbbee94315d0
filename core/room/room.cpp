#include "room/room.h"

#include <limits>
#include <mutex>
#include <utility>

#include "mls/codec.h"
#include "room/base64.h"
#include "room/saved_state.h"
#include "room/state_pack.h"

namespace corvane::room {
namespace {

constexpr int64_t kUpdateAfterMillis = 604'800'000;  // seven days
constexpr int64_t kDeferByMillis = 518'400'000;      // six days: an update falls due one day later

}  // namespace

Room::Room(Keys keys, std::optional<mls::Group> group, std::string room, Device device, CertificateAuthority ca,
           std::unique_ptr<LockedStorage> storage)
    : keys_(std::move(keys)),
      group_(std::move(group)),
      room_(std::move(room)),
      device_(std::move(device)),
      signer_(device_.seed.view()),
      ca_(std::move(ca)),
      storage_(std::move(storage)) {}

Room Room::empty(std::string room, const Device& device, const CertificateAuthority& ca) {
  return Room(Keys{}, std::nullopt, std::move(room), device.clone(), ca, std::make_unique<LockedStorage>());
}

Result<Room> Room::load(crypto::ByteView state, const Device& device, const CertificateAuthority& ca) {
  auto saved = state::read_unpacked(state, [](json::TextSource& json) { return read_saved_room(json); });
  if (!saved) return std::unexpected(std::move(saved.error()));

  auto storage = std::make_unique<LockedStorage>();
  {
    const std::unique_lock lock(storage->lock);
    if (auto filled = fill_storage(storage->storage, saved->storage); !filled) {
      return std::unexpected(std::move(filled.error()));
    }
  }

  std::optional<mls::Group> group;
  if (saved->group_id) {
    const auto group_id = from_base64(*saved->group_id);
    if (!group_id) return std::unexpected(Error::text(kRoomStateText));
    const std::shared_lock lock(storage->lock);
    auto loaded = mls::Group::load(storage->storage, *group_id);
    if (!loaded) return std::unexpected(Error(loaded.error()));
    group = std::move(*loaded);
  }
  // The room configuration (wire formats, padding, kept epochs, the tree outside the Welcome) is
  // not part of a stored group here: every group operation applies the current configuration, so
  // a group saved under other settings runs under today's without rewriting anything.
  Room room(std::move(saved->keys), std::move(group), std::move(saved->room), device.clone(), ca,
            std::move(storage));
  // A key of the wrong length saved by an earlier build would keep the right one out for good.
  room.drop_unfit_keys();
  return room;
}

crypto::SecretBytes Room::save() const {
  StorageDump dump;
  {
    const std::shared_lock lock(storage_->lock);
    dump = dump_storage(storage_->storage);
  }
  std::optional<crypto::Bytes> group_id;
  if (group_) group_id = group_->group_id();
  return state::pack(saved_room_json(room_, group_id, dump, keys_).view());
}

Result<std::optional<uint64_t>> Room::epoch() const {
  if (!group_) return std::optional<uint64_t>();
  uint64_t epoch = 0;
  if (__builtin_add_overflow(keys_.epoch_base, group_->epoch().value, &epoch)) {
    return std::unexpected(Error::text(kEpochOutOfRangeText));
  }
  return epoch;
}

std::string Room::history_mode() const { return keys_.history_mode.value_or("from-join"); }

void Room::set_history_mode(std::string mode, bool authenticated) {
  if (keys_.history_authenticated) return;
  keys_.history_mode = std::move(mode);
  keys_.history_authenticated = authenticated;
}

void Room::note_generation(int64_t generation) noexcept {
  if (generation > keys_.seen_generation) keys_.seen_generation = generation;
}

std::vector<uint64_t> Room::held_generations() const {
  std::vector<uint64_t> generations;
  generations.reserve(keys_.archives.size());
  for (const auto& [generation, held] : keys_.archives) generations.push_back(generation);
  return generations;
}

bool Room::hold_room_key(int64_t generation, crypto::ByteView key) {
  // Generations are numbered from 0; a negative one names no key.
  if (generation < 0) return false;
  auto& held = keys_.archives[static_cast<uint64_t>(generation)];
  for (const auto& known : held) {
    if (crypto::constant_time_equal(known.view(), key)) return false;
  }
  held.emplace_back(key);
  if (generation > keys_.generation) keys_.generation = generation;
  return true;
}

Result<crypto::Bytes> Room::ratchet_tree() const {
  if (!group_) return std::unexpected(Error::composed(std::string(kNotInRoomText)));
  mls::Writer writer;
  group_->ratchet_tree().encode(writer);
  if (!writer.ok()) return std::unexpected(Error::mls(mls::ErrorKind::kInternal, "the ratchet tree does not encode"));
  return writer.take();
}

bool Room::needs_update(int64_t now) noexcept {
  if (!group_) return false;
  if (!keys_.epoch_at) {
    keys_.epoch_at = now;
    return false;
  }
  // Both times may come from a saved state: compare without overflowing.
  int64_t elapsed = 0;
  if (__builtin_sub_overflow(now, *keys_.epoch_at, &elapsed)) return now > *keys_.epoch_at;
  return elapsed >= kUpdateAfterMillis;
}

void Room::defer_update(int64_t now) noexcept {
  int64_t start = 0;
  if (__builtin_sub_overflow(now, kDeferByMillis, &start)) start = std::numeric_limits<int64_t>::min();
  keys_.epoch_at = start;
}

Result<DeviceCertificate> Room::validate_member(crypto::ByteView identity, crypto::ByteView signature_key) const {
  auto certificate = ca_.validate(identity, signature_key);
  if (!certificate) return std::unexpected(Error::composed(std::string(kInvalidMemberText)));
  return std::move(*certificate);
}

}  // namespace corvane::room
