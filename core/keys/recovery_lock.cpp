/*
 * Encrypts a personal key under a key derived from the person's recovery key, and decrypts it from
 * either of two forms. The forms share the salt, the extract step and the associated data, and
 * differ in the label and length of the derived key. Sealing is told which form to write; opening
 * reads no marker from the ciphertext, so it tries V2 and falls back to V1.
 */
#include "keys/recovery_lock.h"

#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "keys/aead_seal.h"
#include "keys/frame.h"

namespace corvane::keys {
namespace {

enum class LockVersion { V1, V2 };

// The length is checked first because HKDF takes input of any length and would turn a short key
// into one that looks like any other.
Result<crypto::SecretBytes> lock_key(crypto::ByteView recovery, std::string_view person, LockVersion version) {
  if (recovery.size() != kRecoveryKeySize) return std::unexpected(Error::malformed("a recovery key is 16 bytes"));
  const crypto::Bytes salt = crypto::sha256(crypto::as_bytes("corvane-chat recovery key v1"));
  const auto prk = crypto::hkdf_extract(salt, recovery);
  if (!prk) return std::unexpected(Error(prk.error()));
  const bool v2 = version == LockVersion::V2;
  // The person is part of the info, so the same recovery bytes give two persons different keys.
  // The labels must differ too: under one info, HKDF-Expand's 16-byte output is the start of its
  // 32-byte output, and the V1 key would be half of the V2 key.
  const crypto::Bytes info = frame({v2 ? "personal key lock v2" : "personal key lock", person});
  auto key = crypto::hkdf_expand(prk->view(), info, v2 ? 32 : 16);
  if (!key) return std::unexpected(Error(key.error()));
  return std::move(*key);
}

// Names no form, so open_with_recovery can build it once for both attempts.
crypto::Bytes lock_aad(std::string_view person, uint64_t version) { return frame({"personal key", person, version}); }

Result<crypto::Bytes> seal_personal_key(crypto::ByteView recovery, std::string_view person, const PersonalKey& key,
                                        LockVersion version) {
  const auto lock_key_bytes = lock_key(recovery, person, version);
  if (!lock_key_bytes) return std::unexpected(lock_key_bytes.error());
  return aead_seal(lock_key_bytes->view(), lock_aad(person, key.version), encode_personal_key(key).view());
}

Result<crypto::SecretBytes> open_personal_key(crypto::ByteView recovery, std::string_view person, crypto::ByteView aad,
                                              crypto::ByteView locked, LockVersion version) {
  const auto lock_key_bytes = lock_key(recovery, person, version);
  if (!lock_key_bytes) return std::unexpected(lock_key_bytes.error());
  return aead_open(lock_key_bytes->view(), aad, locked);
}

}  // namespace

Result<crypto::Bytes> lock_with_recovery(crypto::ByteView recovery, std::string_view person, const PersonalKey& key) {
  return seal_personal_key(recovery, person, key, LockVersion::V2);
}

Result<crypto::Bytes> lock_with_recovery_v1_for_testing(crypto::ByteView recovery, std::string_view person,
                                                        const PersonalKey& key) {
  return seal_personal_key(recovery, person, key, LockVersion::V1);
}

Result<PersonalKey> open_with_recovery(crypto::ByteView recovery, std::string_view person, uint64_t version,
                                       crypto::ByteView locked) {
  const crypto::Bytes aad = lock_aad(person, version);
  // Starts out as a failure, so that input shorter than the overhead skips V2 and still reaches
  // the V1 attempt, whose result replaces this one.
  Result<crypto::SecretBytes> plaintext = std::unexpected(Error::malformed("ciphertext too short"));
  if (locked.size() >= kAeadSealedOverhead) {
    plaintext = open_personal_key(recovery, person, aad, locked, LockVersion::V2);
  }
  // Any V2 failure leads here, even a recovery key of the wrong length, which is then refused a
  // second time with the same error.
  if (!plaintext) plaintext = open_personal_key(recovery, person, aad, locked, LockVersion::V1);
  if (!plaintext) return std::unexpected(plaintext.error());
  auto key = decode_personal_key(plaintext->view());
  if (!key) return std::unexpected(key.error());
  // The associated data has already matched `version`, but the decoded key carries its own number,
  // which decryption does not compare.
  if (key->version != version) return std::unexpected(Error::mismatch("personal key version mismatch"));
  return key;
}

}  // namespace corvane::keys
