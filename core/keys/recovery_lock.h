#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/bytes.h"
#include "keys/error.h"
#include "keys/personal_key.h"

// The personal key locked under the person's 16-byte recovery key (AES-GCM, see aead_seal.h):
//   PRK  = HKDF-Extract(SHA-256("corvane-chat recovery key v1"), recovery key)
//   v2   = HKDF-Expand(PRK, frame("personal key lock v2", person), 32)   AES-256-GCM, written now
//   v1   = HKDF-Expand(PRK, frame("personal key lock", person), 16)      AES-128-GCM, still opened
//   aad  = frame("personal key", person, version as a number)
//   plaintext = the personal key's stored form
namespace corvane::keys {

inline constexpr size_t kRecoveryKeySize = 16;

// A recovery key of any length but 16 bytes is refused with "a recovery key is 16 bytes": a lock
// under a shorter key would protect nothing.
Result<crypto::Bytes> lock_with_recovery(crypto::ByteView recovery, std::string_view person, const PersonalKey& key);

// The older form; nothing but tests writes it any more, so that its opening stays tested.
Result<crypto::Bytes> lock_with_recovery_v1_for_testing(crypto::ByteView recovery, std::string_view person,
                                                        const PersonalKey& key);

// Opens either form: the v2 key first (for 28 bytes or more), then the v1 key, whose error is the
// result ("ciphertext too short", "decryption failed"). "personal key version mismatch" when the
// locked key holds another version than `version`.
Result<PersonalKey> open_with_recovery(crypto::ByteView recovery, std::string_view person, uint64_t version,
                                       crypto::ByteView locked);

}  // namespace corvane::keys
