#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/hash.h"
#include "crypto/secret_bytes.h"

// The algorithm identifiers of RFC 9180 that we support, their sizes, and the labelled
// derivations (section 4) that every step of HPKE is built from.
namespace corvane::crypto::hpke {

enum class KemId : uint16_t {
  DhkemX25519Sha256 = 0x0020,
  XWing = 0x647A,
};

enum class KdfId : uint16_t {
  HkdfSha256 = 0x0001,
  HkdfSha384 = 0x0002,
};

enum class AeadId : uint16_t {
  Aes128Gcm = 0x0001,
  Aes256Gcm = 0x0002,
};

struct Suite {
  KemId kem;
  KdfId kdf;
  AeadId aead;

  friend bool operator==(const Suite&, const Suite&) = default;
};

// The two suites of the single-shot functions, and the one the MLS layer seals with.
inline constexpr Suite kClassicSuite{KemId::DhkemX25519Sha256, KdfId::HkdfSha256, AeadId::Aes128Gcm};
inline constexpr Suite kPostQuantumSuite{KemId::XWing, KdfId::HkdfSha256, AeadId::Aes256Gcm};
inline constexpr Suite kPostQuantumSha384Suite{KemId::XWing, KdfId::HkdfSha384, AeadId::Aes256Gcm};

// Identifiers as they appear on the wire; nothing for an algorithm we do not implement.
std::optional<KemId> kem_from_code(uint16_t code) noexcept;
std::optional<KdfId> kdf_from_code(uint16_t code) noexcept;
std::optional<AeadId> aead_from_code(uint16_t code) noexcept;

[[nodiscard]] Hash kdf_hash(KdfId kdf) noexcept;
// Nh: the size of the KDF's extract output.
[[nodiscard]] size_t kdf_size(KdfId kdf) noexcept;
// Nk; the nonce (Nn) and tag (Nt) sizes are the same for both AES-GCM variants.
[[nodiscard]] size_t aead_key_size(AeadId aead) noexcept;

// "KEM" ‖ I2OSP(kem_id, 2), the suite identifier inside a KEM's own derivations.
Bytes kem_suite_id(KemId kem);
// "HPKE" ‖ I2OSP(kem_id, 2) ‖ I2OSP(kdf_id, 2) ‖ I2OSP(aead_id, 2), for the key schedule.
Bytes suite_id(const Suite& suite);

// Extract(salt, "HPKE-v1" ‖ suite_id ‖ label ‖ ikm).
Result<SecretBytes> labeled_extract(KdfId kdf, ByteView suite_id, ByteView salt, std::string_view label,
                                    ByteView input_key_material);

// Expand(prk, I2OSP(L, 2) ‖ "HPKE-v1" ‖ suite_id ‖ label ‖ info, L). A length that does not fit
// the two-byte prefix, or that HKDF refuses (more than 255 × Nh), is a provider error.
Result<SecretBytes> labeled_expand(KdfId kdf, ByteView suite_id, ByteView pseudo_random_key, std::string_view label,
                                   ByteView info, size_t length);

}  // namespace corvane::crypto::hpke
