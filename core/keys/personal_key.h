#pragma once

#include <cstdint>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "keys/error.h"

// The person's personal key: one HPKE key pair per version, held by every device of the person.
namespace corvane::keys {

struct PersonalKey {
  uint64_t version = 0;
  crypto::Bytes public_key;         // 32 bytes classic, 1,216 bytes post-quantum
  crypto::SecretBytes private_key;  // 32 bytes

  [[nodiscard]] PersonalKey clone() const { return {version, public_key, private_key.clone()}; }
  friend bool operator==(const PersonalKey&, const PersonalKey&) = default;
};

// A personal key with a new key pair.
Result<PersonalKey> new_personal_key(uint64_t version, bool post_quantum);

// The stored form: frame(version as 8 bytes big-endian, private key, public key).
crypto::SecretBytes encode_personal_key(const PersonalKey& key);

// Reads the stored form: "malformed personal key" unless it is a frame of at least three parts
// whose first holds at least 8 bytes. Further parts, and bytes after the first 8 of part one, are
// ignored.
Result<PersonalKey> decode_personal_key(crypto::ByteView bytes);

}  // namespace corvane::keys
