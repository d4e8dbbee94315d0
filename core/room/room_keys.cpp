// The room's keys: what it holds, and how keys travel between members as key material, imports
// and envelopes.
#include "room/room_keys.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "room/record.h"

namespace corvane::room {

namespace {

constexpr int64_t kUpdateAfterMillis = 604'800'000;  // seven days
constexpr int64_t kDeferByMillis = 518'400'000;      // six days: an update falls due one day later

bool suite_key_length(size_t length) noexcept {
  return length == groupbase::Suite(groupbase::Suite::Classic).key_size() ||
         length == groupbase::Suite(groupbase::Suite::PostQuantum).key_size();
}

// A room key may outlive the group it was made in: a successor group of another suite keeps the
// room's older keys, and a commit that keeps the current key carries it on. Either suite's length
// is a room key.
bool room_key_fits(size_t length) noexcept { return suite_key_length(length); }

constexpr Generation kPastMaxGeneration{kMaxGeneration.value + 1};

}  // namespace

Result<RoomKeys> RoomKeys::from_saved(Keys saved, bool in_group) {
  RoomKeys keys(std::move(saved), in_group);
  // A key of the wrong length saved by an earlier build would keep the right one out for good.
  keys.drop_unfit_keys();
  const Keys& held = keys.keys_;
  const bool numbers_ok =
      (!held.generation || *held.generation <= kMaxGeneration) &&
      (held.archives.empty() || (held.archives.rbegin()->first <= kMaxGeneration && held.generation &&
                                 held.archives.rbegin()->first <= *held.generation));
  if (!numbers_ok) return std::unexpected(Error::text(kRoomStateText));
  return keys;
}

Result<RoomEpoch> RoomKeys::room_epoch(mls::Epoch group_epoch) const {
  uint64_t epoch = 0;
  if (__builtin_add_overflow(keys_.epoch_base.value, group_epoch.value, &epoch)) {
    return std::unexpected(Error::text(kEpochOutOfRangeText));
  }
  return RoomEpoch{epoch};
}

std::string RoomKeys::history_mode() const { return keys_.history_mode.value_or("from-join"); }

void RoomKeys::set_history_mode(std::string mode, bool authenticated) {
  if (keys_.history_authenticated) return;
  keys_.history_mode = std::move(mode);
  keys_.history_authenticated = authenticated;
}

const crypto::SecretBytes* RoomKeys::epoch_key(RoomEpoch epoch) const {
  const auto key = keys_.epochs.find(epoch);
  return key == keys_.epochs.end() ? nullptr : &key->second;
}

std::vector<const crypto::SecretBytes*> RoomKeys::epoch_keys(RoomEpoch epoch) const {
  std::vector<const crypto::SecretBytes*> held;
  if (const auto first = keys_.epochs.find(epoch); first != keys_.epochs.end()) held.push_back(&first->second);
  if (const auto spare = keys_.spare_epochs.find(epoch); spare != keys_.spare_epochs.end()) {
    held.push_back(&spare->second);
  }
  return held;
}

std::vector<Generation> RoomKeys::held_generations() const {
  std::vector<Generation> generations;
  generations.reserve(keys_.archives.size());
  for (const auto& [generation, held] : keys_.archives) generations.push_back(generation);
  return generations;
}

const crypto::SecretBytes* RoomKeys::sole_current_room_key() const {
  if (!keys_.generation) return nullptr;
  const auto held = keys_.archives.find(*keys_.generation);
  if (held == keys_.archives.end() || held->second.size() != 1) return nullptr;
  return &held->second.front();
}

Result<Generation> RoomKeys::next_generation() const {
  const std::optional<Generation> highest = std::max(keys_.generation, keys_.seen_generation);
  if (!highest) return Generation{0};
  // Checked: a saved state may carry any generation at all.
  if (*highest >= kMaxGeneration) return std::unexpected(Error::text(kGenerationOutOfRangeText));
  return Generation{highest->value + 1};
}

void RoomKeys::note_generation(Generation generation) noexcept {
  // No new key can follow one past kMaxGeneration: it is kept as the first such, which the saved
  // state's signed numbers still hold and after which next_generation refuses.
  const Generation noted = std::min(generation, kPastMaxGeneration);
  if (!keys_.seen_generation || noted > *keys_.seen_generation) keys_.seen_generation = noted;
}

bool RoomKeys::hold_room_key(Generation generation, crypto::ByteView key) {
  // One past kMaxGeneration would leave no number for the next key.
  if (generation > kMaxGeneration || !room_key_fits(key.size())) return false;
  auto& held = keys_.archives[generation];
  for (const auto& known : held) {
    if (crypto::constant_time_equal(known.view(), key)) return false;
  }
  held.emplace_back(key);
  if (!keys_.generation || generation > *keys_.generation) keys_.generation = generation;
  return true;
}

bool RoomKeys::hold_epoch_key(RoomEpoch epoch, crypto::ByteView key) {
  if (!epoch_key_fits(epoch, key.size())) return false;
  const auto [held, added] = keys_.epochs.try_emplace(epoch, key);
  if (added) return true;
  // Both lengths fit only while the epoch's suite is not known: a key of the other length is kept
  // beside the first, so that a wrong one learned first never keeps the right one out.
  if (held->second.size() == key.size()) return false;
  return keys_.spare_epochs.try_emplace(epoch, key).second;
}

void RoomKeys::prepare_group(groupbase::Suite suite, RoomEpoch epoch_base) noexcept {
  keys_.suite = suite;
  keys_.epoch_base = epoch_base;
}

void RoomKeys::leave_group(RoomEpoch epoch_base) noexcept {
  in_group_ = false;
  keys_.epoch_base = epoch_base;
}

void RoomKeys::enter_group(groupbase::Suite suite) noexcept {
  keys_.suite = suite;
  in_group_ = true;
  drop_unfit_keys();
}

void RoomKeys::enter_epoch(RoomEpoch epoch, crypto::SecretBytes key, int64_t now) {
  keys_.epochs.insert_or_assign(epoch, std::move(key));
  keys_.spare_epochs.erase(epoch);
  keys_.epoch_at = now;
}

bool RoomKeys::update_due(int64_t now) noexcept {
  if (!keys_.epoch_at) {
    keys_.epoch_at = now;
    return false;
  }
  // Both times may come from a saved state: compare without overflowing.
  int64_t elapsed = 0;
  if (__builtin_sub_overflow(now, *keys_.epoch_at, &elapsed)) return now > *keys_.epoch_at;
  return elapsed >= kUpdateAfterMillis;
}

void RoomKeys::defer_update(int64_t now) noexcept {
  int64_t start = 0;
  if (__builtin_sub_overflow(now, kDeferByMillis, &start)) start = std::numeric_limits<int64_t>::min();
  keys_.epoch_at = start;
}

bool RoomKeys::epoch_key_fits(RoomEpoch epoch, size_t length) const noexcept {
  // The epochs of the group the room holds have its suite's key; before the room holds a group,
  // and for the epochs of earlier groups, the suite is not known.
  if (in_group_ && epoch >= keys_.epoch_base) return length == keys_.suite.key_size();
  return suite_key_length(length);
}

void RoomKeys::drop_unfit_keys() noexcept {
  // A spare of the right length takes the place of a first key that turned out not to fit.
  for (auto& [epoch, key] : keys_.epochs) {
    const auto spare = keys_.spare_epochs.find(epoch);
    if (spare != keys_.spare_epochs.end() && !epoch_key_fits(epoch, key.size()) &&
        epoch_key_fits(epoch, spare->second.size())) {
      key = std::move(spare->second);
      keys_.spare_epochs.erase(spare);
    }
  }
  std::erase_if(keys_.epochs, [this](const auto& entry) { return !epoch_key_fits(entry.first, entry.second.size()); });
  std::erase_if(keys_.spare_epochs, [this](const auto& entry) {
    const auto first = keys_.epochs.find(entry.first);
    return first == keys_.epochs.end() || first->second.size() == entry.second.size() ||
           !epoch_key_fits(entry.first, entry.second.size());
  });
  for (auto& [generation, held] : keys_.archives) {
    std::erase_if(held, [](const crypto::SecretBytes& key) { return !room_key_fits(key.size()); });
  }
  std::erase_if(keys_.archives, [](const auto& entry) { return entry.second.empty(); });
}

void RoomKeys::absorb_key_material(std::string_view room, std::span<const crypto::Bytes> key_records,
                                   const std::optional<Committer>& committer) {
  std::vector<KeyMaterial> decoded;
  decoded.reserve(key_records.size());
  for (const crypto::Bytes& record : key_records) {
    auto material = decode_key_material(record);
    if (!material) continue;
    // One the room could not follow with a new key is ignored.
    if (const auto generation = generation_in_range(material->generation)) note_generation(*generation);
    decoded.push_back(std::move(*material));
  }

  const crypto::Bytes hash = committer ? commit_hash(committer->commit) : crypto::Bytes();
  const auto accepted = [&](const KeyMaterial& material) {
    // v1 material has no binding to a commit: only records of older logs, read without a
    // committer, may carry it; a known committer's records must be its own signed ones.
    if (!committer) return !material.signed_part;
    return material.signed_part && material.signed_part->committer == committer->device &&
           verify_key_material(committer->signature_key, room, hash, material);
  };
  std::vector<const KeyMaterial*> kept;
  for (const KeyMaterial& material : decoded) {
    if (accepted(material)) kept.push_back(&material);
  }

  // Archive records first: the room key they carry may open the epoch records that follow.
  for (const KeyMaterial* material : kept) {
    if (material->kind != KeyKind::Archive) continue;
    for (const crypto::SecretBytes* epoch_key : epoch_keys(RoomEpoch{material->epoch})) {
      auto room_key = open_archive_key(room, *material, epoch_key->view());
      if (room_key) {
        hold_room_key(Generation{material->generation}, room_key->view());
        break;
      }
    }
  }
  for (const KeyMaterial* material : kept) {
    if (material->kind != KeyKind::Epoch || keys_.spare_epochs.contains(RoomEpoch{material->epoch})) continue;
    const auto held = keys_.archives.find(Generation{material->generation});
    if (held == keys_.archives.end()) continue;
    for (const crypto::SecretBytes& room_key : held->second) {
      auto epoch_key = open_epoch_key(room, *material, room_key.view());
      // The first key that opens and fits wins; a key the room cannot use would keep the right one
      // out for good.
      if (epoch_key && hold_epoch_key(RoomEpoch{material->epoch}, epoch_key->view())) break;
    }
  }
}

uint32_t RoomKeys::import_keys(std::span<const NumberedKey> archives, std::span<const NumberedKey> epochs) {
  uint32_t added = 0;
  for (const NumberedKey& archive : archives) {
    if (hold_room_key(Generation{archive.number}, archive.key.view())) ++added;
  }
  for (const NumberedKey& epoch : epochs) {
    if (hold_epoch_key(RoomEpoch{epoch.number}, epoch.key.view())) ++added;
  }
  return added;
}

Result<std::vector<Envelope>> RoomKeys::seal_envelopes(
    std::string_view room, std::span<const Member> members,
    const std::optional<std::vector<Generation>>& generations) const {
  const auto by_user = members_by_user(members);
  std::vector<Envelope> envelopes;
  for (const auto& [generation, held] : keys_.archives) {
    if (held.empty()) continue;
    if (generations && std::find(generations->begin(), generations->end(), generation) == generations->end()) {
      continue;
    }
    for (const auto& [user, member] : by_user) {
      const EnvelopeContext context{room, user, generation.value, member.version};
      auto sealed = seal_envelope(member.public_key, context, held.front().view());
      if (!sealed) return std::unexpected(std::move(sealed.error()));
      envelopes.push_back(Envelope{user, member.version, generation.value, std::move(*sealed)});
    }
  }
  return envelopes;
}

uint32_t RoomKeys::open_envelopes(std::string_view room, std::string_view user, std::span<const Envelope> envelopes,
                                  std::span<const MembershipPair> memberships) {
  std::map<uint64_t, const MembershipPair*> by_version;
  for (const MembershipPair& pair : memberships) by_version.insert_or_assign(pair.version, &pair);
  uint32_t added = 0;
  for (const Envelope& envelope : envelopes) {
    const auto pair = by_version.find(envelope.version);
    if (pair == by_version.end() || envelope.user != user) continue;
    if (!generation_in_range(envelope.generation)) continue;
    const EnvelopeContext context{room, envelope.user, envelope.generation, envelope.version};
    auto room_key = open_envelope(pair->second->private_key.view(), pair->second->public_key, context, envelope.sealed);
    if (room_key && hold_room_key(Generation{envelope.generation}, room_key->view())) ++added;
  }
  return added;
}

}  // namespace corvane::room
