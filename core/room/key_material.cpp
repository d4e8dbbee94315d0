/*
 * Seals the room key and the epoch key under each other and turns the results into signed records
 * and back. An epoch record carries the epoch key under the room key; an archive record carries
 * the room key under the epoch key. commit_key_records runs the whole writing path: seal, sign,
 * encode. On the reading side a record is decoded, checked and opened by separate calls, and
 * neither decoding nor opening looks at the signature, so the caller has to call
 * verify_key_material itself.
 */
#include "room/key_material.h"

#include <utility>

#include "keys/aead_seal.h"
#include "keys/frame.h"
#include "room/record.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::ByteView;

constexpr std::string_view kEpochText = "epoch";
constexpr std::string_view kArchiveText = "archive";
constexpr std::string_view kVersion2 = "v2";

std::string_view to_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};  // NOLINT
}

std::optional<KeyKind> parse_kind(ByteView bytes) {
  const std::string_view text = to_text(bytes);
  if (text == kEpochText) return KeyKind::Epoch;
  if (text == kArchiveText) return KeyKind::Archive;
  return std::nullopt;
}

// Big-endian and exactly 8 bytes long: 00 00 00 00 00 00 01 02 gives 258.
std::optional<uint64_t> parse_number(ByteView bytes) {
  if (bytes.size() != 8) return std::nullopt;
  uint64_t value = 0;
  for (const uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or of its longest
// ill-formed prefix (a maximal subpart, at least 1) as a negative number.
int utf8_sequence(ByteView bytes) {
  // Needs at least one byte; the loop condition in lossy_utf8 sees to that.
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  int size = 0;
  // These bounds hold for the second byte only; later bytes may be anything from 0x80 to 0xBF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1, or F5 and above: none of them can start a sequence.
    return -1;
  }
  for (int i = 1; i < size; ++i) {
    const auto at = static_cast<size_t>(i);
    // The text ends inside a sequence: a final E2 82 gives -2, so both bytes become a single
    // U+FFFD.
    if (at >= bytes.size()) return -i;
    const uint8_t byte = bytes[at];
    const uint8_t min = i == 1 ? low : uint8_t{0x80};
    const uint8_t max = i == 1 ? high : uint8_t{0xBF};
    // The offending byte is not counted, so the caller looks at it again as a possible lead: E2 41
    // becomes U+FFFD followed by "A".
    if (byte < min || byte > max) return -i;
  }
  return size;
}

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(ByteView bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  // Only a first guess, since one ill-formed byte grows into the three bytes of U+FFFD.
  text.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const int size = utf8_sequence(bytes.subspan(at));
    if (size > 0) {
      text.append(to_text(bytes.subspan(at, static_cast<size_t>(size))));
      at += static_cast<size_t>(size);
    } else {
      text.append(kReplacement);
      at += static_cast<size_t>(-size);
    }
  }
  return text;
}

Bytes associated_data(std::string_view label, std::string_view room, uint64_t generation, uint64_t epoch) {
  return keys::frame({label, room, generation, epoch});
}

// What the signature covers. The room and the commit hash are not stored in the record, so a
// verifier must supply the same values from elsewhere.
Bytes signed_content(std::string_view room, ByteView commit_hash, std::string_view committer,
                     const KeyMaterial& material) {
  return keys::frame({room, commit_hash, committer, key_kind_text(material.kind), material.generation, material.epoch,
                      ByteView(material.sealed)});
}

// Binds the sealed key to its label, room, generation and epoch; open_material has to rebuild the
// same four values. The result is still unsigned.
Result<KeyMaterial> seal_material(KeyKind kind, std::string_view label, std::string_view room, uint64_t generation,
                                  uint64_t epoch, ByteView sealing_key, ByteView carried_key) {
  auto sealed = keys::aead_seal(sealing_key, associated_data(label, room, generation, epoch), carried_key);
  if (!sealed) return std::unexpected(Error(std::move(sealed.error())));
  return KeyMaterial{kind, generation, epoch, std::move(*sealed), std::nullopt};
}

Result<crypto::SecretBytes> open_material(std::string_view label, std::string_view room, const KeyMaterial& material,
                                          ByteView key) {
  auto opened =
      keys::aead_open(key, associated_data(label, room, material.generation, material.epoch), material.sealed);
  if (!opened) return std::unexpected(Error(std::move(opened.error())));
  return std::move(*opened);
}

}  // namespace

std::string_view key_kind_text(KeyKind kind) noexcept { return kind == KeyKind::Epoch ? kEpochText : kArchiveText; }

Result<KeyMaterial> epoch_key_material(std::string_view room, uint64_t generation, uint64_t epoch, ByteView room_key,
                                       ByteView epoch_key) {
  return seal_material(KeyKind::Epoch, kKeyRecordLabel, room, generation, epoch, room_key, epoch_key);
}

// The last two parameters are in the opposite order to those of epoch_key_material: the sealing
// key comes first in both. Both have the same type, so the compiler does not notice a mix-up.
Result<KeyMaterial> archive_key_material(std::string_view room, uint64_t generation, uint64_t epoch, ByteView epoch_key,
                                         ByteView room_key) {
  return seal_material(KeyKind::Archive, kArchiveKeyLabel, room, generation, epoch, epoch_key, room_key);
}

// Works on its own copy of the material and signs it before setting signed_part, which
// signed_content does not read. Signing material that already has a signature therefore replaces
// the old one.
Result<KeyMaterial> sign_key_material(ByteView seed, std::string_view room, ByteView commit_hash,
                                      std::string_view committer, KeyMaterial material) {
  auto signature =
      sign_with_label(seed, kKeyMaterialSignatureLabel, signed_content(room, commit_hash, committer, material));
  if (!signature) return std::unexpected(std::move(signature.error()));
  material.signed_part = KeyMaterialSignature{std::string(committer), std::move(*signature)};
  return material;
}

// Unsigned material becomes 4 fields and signed material 7, with the version in front and the
// committer and signature at the end. decode_key_material tells the two forms apart by that count.
Bytes encode_key_material(const KeyMaterial& material) {
  const std::string_view kind = key_kind_text(material.kind);
  if (!material.signed_part) return keys::frame({kind, material.generation, material.epoch, ByteView(material.sealed)});
  return keys::frame({kVersion2, kind, material.generation, material.epoch, ByteView(material.sealed),
                      material.signed_part->committer, ByteView(material.signed_part->signature)});
}

std::optional<KeyMaterial> decode_key_material(ByteView bytes) {
  auto parts = keys::unframe(bytes);
  if (!parts) return std::nullopt;
  // Index of the kind field: 0 in the short form, 1 behind the version. In the long form the
  // sealed key is then at 1 + 3 = 4, and the committer and signature follow at 5 and 6.
  size_t first = 0;
  if (parts->size() == 7) {
    if (to_text((*parts)[0]) != kVersion2) return std::nullopt;
    first = 1;
  } else if (parts->size() != 4) {
    return std::nullopt;
  }
  const auto kind = parse_kind((*parts)[first]);
  const auto generation = parse_number((*parts)[first + 1]);
  const auto epoch = parse_number((*parts)[first + 2]);
  if (!kind || !generation || !epoch) return std::nullopt;
  KeyMaterial material{*kind, *generation, *epoch, std::move((*parts)[first + 3]), std::nullopt};
  // Ill-formed bytes in the committer are replaced here, and verification runs over the replaced
  // text, not the raw bytes.
  if (first == 1) material.signed_part = KeyMaterialSignature{lossy_utf8((*parts)[5]), std::move((*parts)[6])};
  return material;
}

// Unsigned material gives false, not an error. The committer's name does not select the key; the
// caller has to pass the right one.
bool verify_key_material(ByteView public_key, std::string_view room, ByteView commit_hash,
                         const KeyMaterial& material) {
  if (!material.signed_part) return false;
  return verify_with_label(public_key, kKeyMaterialSignatureLabel,
                           signed_content(room, commit_hash, material.signed_part->committer, material),
                           material.signed_part->signature);
}

// The label is fixed by the function called and material.kind is not consulted, so the caller
// picks this one or open_archive_key by the kind.
Result<crypto::SecretBytes> open_epoch_key(std::string_view room, const KeyMaterial& material, ByteView room_key) {
  return open_material(kKeyRecordLabel, room, material, room_key);
}

Result<crypto::SecretBytes> open_archive_key(std::string_view room, const KeyMaterial& material, ByteView epoch_key) {
  return open_material(kArchiveKeyLabel, room, material, epoch_key);
}

Result<std::vector<Bytes>> commit_key_records(ByteView seed, std::string_view room, std::string_view device,
                                              ByteView commit_hash, uint64_t generation, uint64_t epoch,
                                              ByteView room_key, ByteView epoch_key, bool new_room_key) {
  std::vector<Bytes> records;
  // Signs with `device` as the committer. Any failure ends the whole function, so a caller never
  // gets a partial list.
  const auto add = [&](Result<KeyMaterial> material) -> Result<void> {
    if (!material) return std::unexpected(std::move(material.error()));
    auto signed_material = sign_key_material(seed, room, commit_hash, device, std::move(*material));
    if (!signed_material) return std::unexpected(std::move(signed_material.error()));
    records.push_back(encode_key_material(*signed_material));
    return {};
  };
  // A new room key adds an archive record in front, giving two records; otherwise the epoch record
  // is the only one.
  if (new_room_key) {
    if (auto added = add(archive_key_material(room, generation, epoch, epoch_key, room_key)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  if (auto added = add(epoch_key_material(room, generation, epoch, room_key, epoch_key)); !added) {
    return std::unexpected(std::move(added.error()));
  }
  return records;
}

}  // namespace corvane::room
