// The room's keys as they travel between members: key material, imports and envelopes.
#include <algorithm>
#include <map>
#include <utility>

#include "room/record.h"
#include "room/room.h"

namespace corvane::room {

namespace {

bool suite_key_length(size_t length) noexcept {
  return length == Suite(Suite::Classic).key_size() || length == Suite(Suite::PostQuantum).key_size();
}

}  // namespace

bool Room::room_key_fits(size_t length) noexcept {
  // A room key may outlive the group it was made in: a successor group of another suite keeps
  // the room's older keys, and a commit that keeps the current key carries it on. Either suite's
  // length is a room key.
  return suite_key_length(length);
}

bool Room::epoch_key_fits(uint64_t epoch, size_t length) const noexcept {
  // The epochs of the group the room holds have its suite's key; before the room holds a group,
  // and for the epochs of earlier groups, the suite is not known.
  if (group_ && epoch >= keys_.epoch_base) return length == keys_.suite.key_size();
  return suite_key_length(length);
}

void Room::drop_unfit_keys() noexcept {
  std::erase_if(keys_.epochs, [this](const auto& entry) { return !epoch_key_fits(entry.first, entry.second.size()); });
  for (auto& [generation, held] : keys_.archives) {
    std::erase_if(held, [](const crypto::SecretBytes& key) { return !room_key_fits(key.size()); });
  }
  std::erase_if(keys_.archives, [](const auto& entry) { return entry.second.empty(); });
}

void Room::raise_seen_generation(uint64_t generation) noexcept {
  // A generation off the wire is unsigned 64-bit; one the room could not follow with a new key
  // would overflow the next generation, so it is ignored.
  if (generation > static_cast<uint64_t>(kMaxGeneration)) return;
  note_generation(static_cast<int64_t>(generation));
}

bool Room::hold_room_key_from_wire(uint64_t generation, crypto::ByteView key) {
  if (generation > static_cast<uint64_t>(kMaxGeneration) || !room_key_fits(key.size())) return false;
  return hold_room_key(static_cast<int64_t>(generation), key);
}

void Room::absorb_key_material(std::span<const crypto::Bytes> key_records, const std::optional<Committer>& committer) {
  std::vector<KeyMaterial> decoded;
  decoded.reserve(key_records.size());
  for (const crypto::Bytes& record : key_records) {
    auto material = decode_key_material(record);
    if (!material) continue;
    raise_seen_generation(material->generation);
    decoded.push_back(std::move(*material));
  }

  const crypto::Bytes hash = committer ? commit_hash(committer->commit) : crypto::Bytes();
  const auto accepted = [&](const KeyMaterial& material) {
    // v1 material has no binding to a commit: only records of older logs, read without a
    // committer, may carry it; a known committer's records must be its own signed ones.
    if (!committer) return !material.signed_part;
    return material.signed_part && material.signed_part->committer == committer->device &&
           verify_key_material(committer->signature_key, room_, hash, material);
  };
  std::vector<const KeyMaterial*> kept;
  for (const KeyMaterial& material : decoded) {
    if (accepted(material)) kept.push_back(&material);
  }

  // Archive records first: the room key they carry may open the epoch records that follow.
  for (const KeyMaterial* material : kept) {
    if (material->kind != KeyKind::Archive) continue;
    const auto epoch_key = keys_.epochs.find(material->epoch);
    if (epoch_key == keys_.epochs.end()) continue;
    auto room_key = open_archive_key(room_, *material, epoch_key->second.view());
    if (room_key) hold_room_key_from_wire(material->generation, room_key->view());
  }
  for (const KeyMaterial* material : kept) {
    if (material->kind != KeyKind::Epoch || keys_.epochs.contains(material->epoch)) continue;
    const auto held = keys_.archives.find(material->generation);
    if (held == keys_.archives.end()) continue;
    for (const crypto::SecretBytes& room_key : held->second) {
      auto epoch_key = open_epoch_key(room_, *material, room_key.view());
      // A key the room cannot use would keep the right one out for good.
      if (!epoch_key || !epoch_key_fits(material->epoch, epoch_key->size())) continue;
      keys_.epochs.emplace(material->epoch, std::move(*epoch_key));
      break;
    }
  }
}

uint32_t Room::import_keys(std::span<const NumberedKey> archives, std::span<const NumberedKey> epochs) {
  uint32_t added = 0;
  for (const NumberedKey& archive : archives) {
    if (hold_room_key_from_wire(archive.number, archive.key.view())) ++added;
  }
  for (const NumberedKey& epoch : epochs) {
    if (!epoch_key_fits(epoch.number, epoch.key.size())) continue;
    if (keys_.epochs.emplace(epoch.number, epoch.key.clone()).second) ++added;
  }
  return added;
}

Result<std::vector<Envelope>> Room::seal_envelopes(std::span<const Member> members,
                                                   const std::optional<std::vector<uint64_t>>& generations) const {
  const auto by_user = members_by_user(members);
  std::vector<Envelope> envelopes;
  for (const auto& [generation, held] : keys_.archives) {
    if (held.empty()) continue;
    if (generations && std::find(generations->begin(), generations->end(), generation) == generations->end()) {
      continue;
    }
    for (const auto& [user, member] : by_user) {
      const EnvelopeContext context{room_, user, generation, member.version};
      auto sealed = seal_envelope(member.public_key, context, held.front().view());
      if (!sealed) return std::unexpected(std::move(sealed.error()));
      envelopes.push_back(Envelope{user, member.version, generation, std::move(*sealed)});
    }
  }
  return envelopes;
}

uint32_t Room::open_envelopes(std::span<const Envelope> envelopes, std::span<const MembershipPair> memberships) {
  std::map<uint64_t, const MembershipPair*> by_version;
  for (const MembershipPair& pair : memberships) by_version.insert_or_assign(pair.version, &pair);
  uint32_t added = 0;
  for (const Envelope& envelope : envelopes) {
    const auto pair = by_version.find(envelope.version);
    if (pair == by_version.end() || envelope.user != device_.user) continue;
    if (envelope.generation > static_cast<uint64_t>(kMaxGeneration)) continue;
    const EnvelopeContext context{room_, envelope.user, envelope.generation, envelope.version};
    auto room_key = open_envelope(pair->second->private_key.view(), pair->second->public_key, context,
                                  envelope.sealed);
    if (room_key && hold_room_key_from_wire(envelope.generation, room_key->view())) ++added;
  }
  return added;
}

Result<int64_t> Room::next_generation() const {
  const int64_t highest = std::max(keys_.generation, keys_.seen_generation);
  // Checked: the caller may have noted any generation at all.
  if (highest >= kMaxGeneration) return std::unexpected(Error::text(kGenerationOutOfRangeText));
  return highest + 1;
}

}  // namespace corvane::room
