#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "room/error.h"
#include "room/numbers.h"

// Key material: one key sealed under another, carried with a commit as a key record.
//
//   epoch kind     the epoch key of `epoch` sealed under the room key of `generation`
//                  aad frame("corvane-chat key record v1", room, generation, epoch)
//   archive kind   the room key of `generation` sealed under the epoch key of `epoch`
//                  aad frame("corvane-chat archive key v1", room, generation, epoch)
//   sealed         aead_seal: 12-byte nonce || ciphertext || 16-byte tag
//
//   v1 record      frame(kind, generation, epoch, sealed)
//   v2 record      frame("v2", kind, generation, epoch, sealed, committer, signature)
//   v2 signature   SignWithLabel "corvane-chat key material v2" by the committer's seed over
//                  frame(room, commit hash, committer, kind, generation, epoch, sealed)
//
// Peers and the service compute the same bytes: labels, part orders and layout are a wire format.
namespace corvane::room {

inline constexpr std::string_view kKeyRecordLabel = "corvane-chat key record v1";
inline constexpr std::string_view kArchiveKeyLabel = "corvane-chat archive key v1";
inline constexpr std::string_view kKeyMaterialSignatureLabel = "corvane-chat key material v2";

// A room that was told of generation kMaxGeneration cannot number a new room key.
inline constexpr std::string_view kGenerationOutOfRangeText = "room key generation out of range";

enum class KeyKind {
  Epoch,    // "epoch": an epoch key sealed under a room key
  Archive,  // "archive": a room key sealed under an epoch key
};

// "epoch" or "archive".
std::string_view key_kind_text(KeyKind kind) noexcept;

// The signed part of v2 material.
struct KeyMaterialSignature {
  std::string committer;  // the committing device's id
  crypto::Bytes signature;
};

struct KeyMaterial {
  KeyKind kind = KeyKind::Epoch;
  uint64_t generation = 0;
  uint64_t epoch = 0;  // the room epoch number
  crypto::Bytes sealed;
  std::optional<KeyMaterialSignature> signed_part;  // present on v2 material only
};

// Who committed key material, and over which commit.
struct Committer {
  crypto::Bytes commit;  // the commit's MLSMessage bytes, exactly as posted
  std::string device;
  crypto::Bytes signature_key;  // the device's Ed25519 public key
};

// A held key to import: a room key by generation, or an epoch key by room epoch number.
struct NumberedKey {
  uint64_t number = 0;
  crypto::SecretBytes key;
};

// The epoch key of `epoch` sealed under the room key of `generation` (v1, unsigned). Fails with the
// sealing error ("bad key" for a room key that is neither 16 nor 32 bytes).
Result<KeyMaterial> epoch_key_material(std::string_view room, uint64_t generation, uint64_t epoch,
                                       crypto::ByteView room_key, crypto::ByteView epoch_key);
// The room key of `generation` sealed under the epoch key of `epoch` (v1, unsigned).
Result<KeyMaterial> archive_key_material(std::string_view room, uint64_t generation, uint64_t epoch,
                                         crypto::ByteView epoch_key, crypto::ByteView room_key);

// The material signed as v2 by `committer` over `commit_hash` (see commit_hash in record.h). Fails
// with "bad key" for a seed that is not 32 bytes.
Result<KeyMaterial> sign_key_material(crypto::ByteView seed, std::string_view room, crypto::ByteView commit_hash,
                                      std::string_view committer, KeyMaterial material);

// v1 bytes without a signed part, v2 bytes with one.
crypto::Bytes encode_key_material(const KeyMaterial& material);
// None for bytes that are not v1 or v2 material: a bad frame, a part count other than 4 or 7
// ("v2" first), a kind other than "epoch" or "archive", or a number that is not 8 bytes. A v2
// committer that is not UTF-8 is read with U+FFFD in place of the bad sequences.
std::optional<KeyMaterial> decode_key_material(crypto::ByteView bytes);

// True when the material is v2 and signed by `public_key` over this room and commit hash; false,
// never an error, otherwise. Does not compare the material's committer with anything.
bool verify_key_material(crypto::ByteView public_key, std::string_view room, crypto::ByteView commit_hash,
                         const KeyMaterial& material);

// The carried keys; the sealing error when the material does not open with that key.
Result<crypto::SecretBytes> open_epoch_key(std::string_view room, const KeyMaterial& material,
                                           crypto::ByteView room_key);
Result<crypto::SecretBytes> open_archive_key(std::string_view room, const KeyMaterial& material,
                                             crypto::ByteView epoch_key);

// The key records this device's commit (or external join) carries for the room epoch `epoch` it
// opens, encoded and signed as v2 over `commit_hash`: with `new_room_key`, first the archive
// record (the room key under the epoch key), then always the epoch record (the epoch key under the
// room key). Fails with the sealing error or "bad key" for the seed.
Result<std::vector<crypto::Bytes>> commit_key_records(crypto::ByteView seed, std::string_view room,
                                                      std::string_view device, crypto::ByteView commit_hash,
                                                      uint64_t generation, uint64_t epoch, crypto::ByteView room_key,
                                                      crypto::ByteView epoch_key, bool new_room_key);

}  // namespace corvane::room
