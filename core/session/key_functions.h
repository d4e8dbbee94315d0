#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "ffi_types/core_records.h"
#include "session/to_core.h"

// The stateless key and record functions the core exports for hosts that work with keys outside a
// session (a notification extension decrypting one record, say). Each converts its records, calls
// one function of the key, record or crypto code and converts the result back; a failure is
// CoreError with the failure's own display text. They keep no state and take no lock.
//
// A MembershipSecret argument must carry a 32-byte sign_seed, or the function fails with "a
// membership signing seed is 32 bytes" before doing anything else. Secrets returned are the
// caller's own copies; working copies are wiped when released.
namespace corvane::session {

// ---- Derivation, randomness, sealing ----

// HKDF-SHA256 (RFC 5869) with SHA-256 of the label's UTF-8 bytes as the salt: `len` bytes. More
// than 255 × 32 = 8,160 bytes fails with the crypto layer's text.
CoreResult<crypto::SecretBytes> derive_key(std::string_view label, crypto::ByteView ikm, crypto::ByteView info,
                                           std::uint32_t len);
// `n` bytes from the system's random source; 0 gives none.
crypto::SecretBytes random_bytes(std::uint32_t n);
// AES-GCM under a fresh 12-byte nonce: nonce || ciphertext || tag. "bad key" unless 16 or 32 bytes.
CoreResult<crypto::Bytes> aead_seal(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView plaintext);
// "ciphertext too short" below 28 bytes, "bad key", "decryption failed".
CoreResult<crypto::SecretBytes> aead_open(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView sealed);
// A new X-Wing HPKE key pair, for link keys and the organisation recovery key.
CoreResult<ffi_types::KeyPair> new_key_pair();
// True exactly when the key is 32 bytes long (X25519); the key is not parsed.
bool is_classic_key(crypto::ByteView public_key);
std::string key_fingerprint(crypto::ByteView public_key);

// ---- Records and key material ----

// One record's payload, decrypted with an epoch key and checked against the sender's key.
CoreResult<crypto::SecretBytes> decrypt_record(crypto::ByteView key, crypto::ByteView sender_key, std::string_view room,
                                               std::uint64_t epoch, std::string_view sender, std::string_view msg_id,
                                               crypto::ByteView record, bool allow_v1);
// What key material says about itself; none for bytes that are not key material.
std::optional<ffi_types::KeyMaterial> decode_key_material(crypto::ByteView bytes);
// Whether the material is v2, signed by `public_key` and bound to this commit of this room; false
// for anything else, material that does not read included.
bool verify_key_material(crypto::ByteView public_key, std::string_view room, crypto::ByteView commit,
                         crypto::ByteView material);

// ---- Device linking ----

crypto::Bytes link_key_hash(crypto::ByteView link_public_key);
// The QR text of a link, format v2.
std::string link_qr(std::string_view session, crypto::ByteView link_public_key);
// Either QR form; none for any other text.
std::optional<ffi_types::LinkQr> parse_link_qr(std::string_view text);
CoreResult<crypto::Bytes> seal_for_link(crypto::ByteView link_public_key, std::string_view session,
                                        const ffi_types::PersonalKey& key);
CoreResult<ffi_types::PersonalKey> open_link(crypto::ByteView link_private_key, crypto::ByteView link_public_key,
                                             std::string_view session, crypto::ByteView sealed);

// ---- Personal keys and the recovery key ----

CoreResult<ffi_types::PersonalKey> new_personal_key(std::uint64_t version);
crypto::SecretBytes encode_personal_key(const ffi_types::PersonalKey& key);
CoreResult<ffi_types::PersonalKey> decode_personal_key(crypto::ByteView bytes);
ffi_types::NewRecoveryKey new_recovery_key();
// The 16 bytes of a recovery-key text; none when it is not one.
std::optional<crypto::SecretBytes> parse_recovery_key(std::string_view text);
CoreResult<crypto::Bytes> lock_with_recovery(crypto::ByteView recovery, std::string_view person,
                                             const ffi_types::PersonalKey& key);
CoreResult<ffi_types::PersonalKey> open_with_recovery(crypto::ByteView recovery, std::string_view person,
                                                      std::uint64_t version, crypto::ByteView locked);

// ---- Membership keys and organisation recovery ----

CoreResult<ffi_types::MembershipSecret> new_membership_key(std::uint64_t version);
CoreResult<crypto::SecretBytes> encode_membership(const ffi_types::MembershipSecret& m);
CoreResult<ffi_types::MembershipSecret> decode_membership(crypto::ByteView bytes);
// The Ed25519 public key of the signing seed.
CoreResult<crypto::Bytes> membership_signing_key(const ffi_types::MembershipSecret& m);
CoreResult<crypto::Bytes> lock_membership(crypto::ByteView personal_public_key,
                                          const ffi_types::MembershipContext& context,
                                          const ffi_types::MembershipSecret& m);
CoreResult<ffi_types::MembershipSecret> open_membership(const ffi_types::PersonalKey& key,
                                                        const ffi_types::MembershipContext& context,
                                                        std::uint64_t version, crypto::ByteView locked);
CoreResult<crypto::Bytes> lock_membership_to_org(crypto::ByteView org_public_key, std::uint64_t org_version,
                                                 const ffi_types::MembershipContext& context,
                                                 const ffi_types::MembershipSecret& m);
CoreResult<ffi_types::MembershipSecret> open_membership_with_org(crypto::ByteView org_private_key,
                                                                 crypto::ByteView org_public_key,
                                                                 std::uint64_t org_version,
                                                                 const ffi_types::MembershipContext& context,
                                                                 std::uint64_t version, crypto::ByteView locked);
// The organisation recovery private key sealed to an admin's public key.
CoreResult<crypto::Bytes> grant_org_recovery(crypto::ByteView admin_public_key, const ffi_types::GrantContext& context,
                                             crypto::ByteView org_private_key);
CoreResult<crypto::SecretBytes> open_org_recovery_grant(const ffi_types::MembershipSecret& m,
                                                        const ffi_types::GrantContext& context,
                                                        crypto::ByteView sealed);

}  // namespace corvane::session
