// The room's keys: what it holds, and how keys travel between members as key material, imports
// and envelopes.
#include "room/room_keys.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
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

// Half the generations: a room that made a key every millisecond for a hundred million years would
// not reach it. Above it, generations are ones someone named, never ones a room counted up to.
constexpr Generation kNamedOnlyFrom{kMaxGeneration.value / 2};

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

const crypto::SecretBytes* RoomKeys::confirmed_current_room_key() const {
  if (!keys_.generation || !keys_.confirmed.contains(*keys_.generation)) return nullptr;
  // A confirmed generation holds its confirmed key first.
  return &keys_.archives.at(*keys_.generation).front();
}

Result<Generation> RoomKeys::next_generation() const {
  const std::optional<Generation> highest = std::max(keys_.generation, keys_.seen_generation);
  if (!highest) return Generation{0};
  // Checked: a saved state may carry any generation at all.
  if (*highest < kMaxGeneration) return Generation{highest->value + 1};
  // Members number their keys one above the last, so no room comes near the top one commit at a
  // time: a generation up there was only named to this device (by an envelope, unchecked key
  // material, a list of what people lack), and must not stop the room from making keys. The number
  // goes on above the highest generation held below kNamedOnlyFrom instead, past any held above it,
  // so that it takes no number whose key this device holds.
  const auto below = keys_.archives.lower_bound(kNamedOnlyFrom);
  uint64_t next = below == keys_.archives.begin() ? 0 : std::prev(below)->first.value + 1;
  for (auto held = keys_.archives.lower_bound(Generation{next});
       held != keys_.archives.end() && held->first.value == next; ++held) {
    ++next;
  }
  if (next > kMaxGeneration.value) return std::unexpected(Error::text(kGenerationOutOfRangeText));
  return Generation{next};
}

void RoomKeys::note_generation(Generation generation) noexcept {
  // No new key can follow one past kMaxGeneration: it is kept as the first such, which the saved
  // state's signed numbers still hold and after which next_generation refuses.
  const Generation noted = std::min(generation, kPastMaxGeneration);
  if (!keys_.seen_generation || noted > *keys_.seen_generation) keys_.seen_generation = noted;
}

bool RoomKeys::takes_reading_key(Generation generation) const {
  if (room_keys_ >= kMaxReadingRoomKeys) return false;
  const auto held = keys_.archives.find(generation);
  return held == keys_.archives.end() || held->second.size() < kMaxKeysPerGeneration;
}

void RoomKeys::raise_generation(Generation generation) noexcept {
  if (!keys_.generation || generation > *keys_.generation) keys_.generation = generation;
}

bool RoomKeys::hold_room_key(Generation generation, crypto::ByteView key) {
  // One past kMaxGeneration would leave no number for the next key.
  if (generation > kMaxGeneration || !room_key_fits(key.size()) || !takes_reading_key(generation)) return false;
  auto& held = keys_.archives[generation];
  for (const auto& known : held) {
    if (crypto::constant_time_equal(known.view(), key)) return false;
  }
  held.emplace_back(key);
  ++room_keys_;
  raise_generation(generation);
  return true;
}

bool RoomKeys::hold_confirmed_room_key(Generation generation, crypto::ByteView key) {
  if (generation > kMaxGeneration || !room_key_fits(key.size())) return false;
  auto& held = keys_.archives[generation];
  for (size_t index = 0; index < held.size(); ++index) {
    if (!crypto::constant_time_equal(held[index].view(), key)) continue;
    confirm(generation, index);
    return false;
  }
  // Two keys of one generation can both be the group's (two devices that joined on their own
  // numbered theirs alike): the one confirmed first stays the one carried on, the other goes right
  // after it, before the keys to read with.
  const bool first = keys_.confirmed.insert(generation).second;
  held.emplace(held.begin() + (first ? 0 : 1), key);
  ++room_keys_;
  if (held.size() > kMaxKeysPerGeneration) {
    held.pop_back();
    --room_keys_;
  }
  raise_generation(generation);
  return true;
}

void RoomKeys::confirm(Generation generation, size_t index) {
  // A generation's confirmed key stays the one it has.
  if (!keys_.confirmed.insert(generation).second) return;
  auto& held = keys_.archives.at(generation);
  const auto at = held.begin() + static_cast<std::ptrdiff_t>(index);
  std::rotate(held.begin(), at, at + 1);
}

bool RoomKeys::hold_epoch_key(RoomEpoch epoch, crypto::ByteView key) {
  if (!epoch_key_fits(epoch, key.size())) return false;
  const auto [held, added] = keys_.epochs.try_emplace(epoch, key);
  if (added) {
    // A learned key is no key of the group's own, whatever the epoch's held key was before.
    derived_epochs_.erase(epoch);
    return true;
  }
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
  derived_epochs_.insert(epoch);
  keys_.epoch_at = now;
}

void RoomKeys::begin_group_epoch(RoomEpoch epoch, crypto::ByteView key) {
  hold_epoch_key(epoch, key);
  const crypto::SecretBytes* held = epoch_key(epoch);
  if (held != nullptr && crypto::constant_time_equal(held->view(), key)) derived_epochs_.insert(epoch);
}

const crypto::SecretBytes* RoomKeys::derived_epoch_key(RoomEpoch epoch) const {
  return derived_epochs_.contains(epoch) ? epoch_key(epoch) : nullptr;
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
  std::erase_if(keys_.epochs, [this](const auto& entry) {
    const bool unfit = !epoch_key_fits(entry.first, entry.second.size());
    if (unfit) derived_epochs_.erase(entry.first);
    return unfit;
  });
  std::erase_if(keys_.spare_epochs, [this](const auto& entry) {
    const auto first = keys_.epochs.find(entry.first);
    return first == keys_.epochs.end() || first->second.size() == entry.second.size() ||
           !epoch_key_fits(entry.first, entry.second.size());
  });
  for (auto& [generation, held] : keys_.archives) {
    // A confirmation names the generation's first key: one that does not fit confirms nothing.
    if (!held.empty() && !room_key_fits(held.front().size())) keys_.confirmed.erase(generation);
    std::erase_if(held, [](const crypto::SecretBytes& key) { return !room_key_fits(key.size()); });
  }
  std::erase_if(keys_.archives, [](const auto& entry) { return entry.second.empty(); });
  std::erase_if(keys_.confirmed, [this](Generation generation) { return !keys_.archives.contains(generation); });
  room_keys_ = 0;
  for (const auto& [generation, held] : keys_.archives) room_keys_ += held.size();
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
    const RoomEpoch epoch{material->epoch};
    const crypto::SecretBytes* derived = committer ? derived_epoch_key(epoch) : nullptr;
    for (const crypto::SecretBytes* epoch_key : epoch_keys(epoch)) {
      auto room_key = open_archive_key(room, *material, epoch_key->view());
      if (!room_key) continue;
      // Sealed by a checked committer under the group's own key of that epoch: the room key its
      // members use. Under a key learned from others, it is a key to read with.
      if (epoch_key == derived) {
        hold_confirmed_room_key(Generation{material->generation}, room_key->view());
      } else {
        hold_room_key(Generation{material->generation}, room_key->view());
      }
      break;
    }
  }
  for (const KeyMaterial* material : kept) {
    if (material->kind != KeyKind::Epoch) continue;
    if (const crypto::SecretBytes* derived = derived_epoch_key(RoomEpoch{material->epoch})) {
      // The group's own key of the epoch is held: the record teaches no epoch key, but a checked
      // committer's record shows which room key the members seal their epochs under.
      if (committer) confirm_by_epoch_record(room, *material, derived->view());
      continue;
    }
    if (keys_.spare_epochs.contains(RoomEpoch{material->epoch})) continue;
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

void RoomKeys::confirm_by_epoch_record(std::string_view room, const KeyMaterial& material,
                                       crypto::ByteView derived) {
  const Generation generation{material.generation};
  if (keys_.confirmed.contains(generation)) return;
  const auto held = keys_.archives.find(generation);
  if (held == keys_.archives.end()) return;
  for (size_t index = 0; index < held->second.size(); ++index) {
    auto epoch_key = open_epoch_key(room, material, held->second[index].view());
    // Exactly the group's own key: AES-GCM does not bind its key, so opening alone proves little.
    if (epoch_key && crypto::constant_time_equal(epoch_key->view(), derived)) {
      confirm(generation, index);
      return;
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
    // The first key of a generation is its confirmed one where it has one: what this device passes
    // on is never a key someone merely sealed to it in place of the group's.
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
    const auto generation = generation_in_range(envelope.generation);
    // Anyone can seal keys to a person: a generation that takes no more keys to read with, and an
    // envelope tried before, are not worth an opening.
    if (!generation || !takes_reading_key(*generation)) continue;
    const uint64_t digest = OpenedEnvelopes::digest_of(envelope);
    if (opened_envelopes_.tried(digest)) continue;
    opened_envelopes_.note(digest);
    const EnvelopeContext context{room, envelope.user, envelope.generation, envelope.version};
    auto room_key = open_envelope(pair->second->private_key.view(), pair->second->public_key, context, envelope.sealed);
    if (room_key && hold_room_key(*generation, room_key->view())) ++added;
  }
  opened_envelopes_.end_pass();
  return added;
}

}  // namespace corvane::room
