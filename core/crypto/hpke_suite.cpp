/*
 * Maps algorithm identifiers to sizes and hashes, and builds the labelled HKDF calls used by the
 * KEM and the key schedule. Each labelled call mixes in a version string, a suite identifier and a
 * label, so that derivations for different purposes or suites stay apart. The byte layout must be
 * identical at both ends, since any change to it changes every derived key.
 */
#include "crypto/hpke_suite.h"

#include "crypto/hkdf.h"

namespace corvane::crypto::hpke {
namespace {

constexpr std::string_view kVersionLabel = "HPKE-v1";

void append_u16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xff));
}

// Being constexpr, it can serve in the case labels below.
template <class Enum>
constexpr uint16_t code_of(Enum id) {
  return static_cast<uint16_t>(id);
}

}  // namespace

std::optional<KemId> kem_from_code(uint16_t code) noexcept {
  // A cast alone would accept any 16-bit number, so only listed codes are converted. A new
  // algorithm needs its case here as well as in the size functions.
  switch (code) {
    case code_of(KemId::DhkemX25519Sha256):
    case code_of(KemId::XWing): return static_cast<KemId>(code);
    default: return std::nullopt;
  }
}

std::optional<KdfId> kdf_from_code(uint16_t code) noexcept {
  switch (code) {
    case code_of(KdfId::HkdfSha256):
    case code_of(KdfId::HkdfSha384): return static_cast<KdfId>(code);
    default: return std::nullopt;
  }
}

std::optional<AeadId> aead_from_code(uint16_t code) noexcept {
  switch (code) {
    case code_of(AeadId::Aes128Gcm):
    case code_of(AeadId::Aes256Gcm): return static_cast<AeadId>(code);
    default: return std::nullopt;
  }
}

Hash kdf_hash(KdfId kdf) noexcept {
  switch (kdf) {
    case KdfId::HkdfSha256: return Hash::Sha256;
    case KdfId::HkdfSha384: return Hash::Sha384;
  }
  return Hash::Sha256;
}

size_t kdf_size(KdfId kdf) noexcept { return hash_size(kdf_hash(kdf)); }

size_t aead_key_size(AeadId aead) noexcept {
  switch (aead) {
    case AeadId::Aes128Gcm: return 16;
    case AeadId::Aes256Gcm: return 32;
  }
  return 32;
}

Bytes kem_suite_id(KemId kem) {
  Bytes out{'K', 'E', 'M'};
  append_u16(out, code_of(kem));
  return out;
}

Bytes suite_id(const Suite& suite) {
  // Ten bytes: kPostQuantumSuite gives the four letters, then 64 7A, 00 01, 00 02.
  Bytes out{'H', 'P', 'K', 'E'};
  append_u16(out, code_of(suite.kem));
  append_u16(out, code_of(suite.kdf));
  append_u16(out, code_of(suite.aead));
  return out;
}

Result<SecretBytes> labeled_extract(KdfId kdf, ByteView suite_id, ByteView salt, std::string_view label,
                                    ByteView input_key_material) {
  // The input keying material is usually secret, so the whole labelled input is too.
  SecretBytes labeled_ikm;
  // The parts are joined without separators or lengths, so their order is part of the result. An
  // empty input adds nothing, and the label alone then tells such calls apart.
  labeled_ikm.append(as_bytes(kVersionLabel));
  labeled_ikm.append(suite_id);
  labeled_ikm.append(as_bytes(label));
  labeled_ikm.append(input_key_material);
  return hkdf_extract(kdf_hash(kdf), salt, labeled_ikm.view());
}

Result<SecretBytes> labeled_expand(KdfId kdf, ByteView suite_id, ByteView pseudo_random_key, std::string_view label,
                                   ByteView info, size_t length) {
  // Must come before the cast below, which would turn 65536 into a prefix of 00 00.
  if (length > 0xffff) return std::unexpected(Error::provider("output length too large"));
  Bytes labeled_info;
  labeled_info.reserve(2 + kVersionLabel.size() + suite_id.size() + label.size() + info.size());
  // With the length hashed in, a 16-byte and a 32-byte output under the same label are unrelated,
  // where plain HKDF would make the shorter a prefix of the longer. A length of 32 is written 00
  // 20.
  append_u16(labeled_info, static_cast<uint16_t>(length));
  const ByteView version = as_bytes(kVersionLabel);
  labeled_info.insert(labeled_info.end(), version.begin(), version.end());
  labeled_info.insert(labeled_info.end(), suite_id.begin(), suite_id.end());
  const ByteView label_bytes = as_bytes(label);
  labeled_info.insert(labeled_info.end(), label_bytes.begin(), label_bytes.end());
  labeled_info.insert(labeled_info.end(), info.begin(), info.end());
  return hkdf_expand(kdf_hash(kdf), pseudo_random_key, labeled_info, length);
}

}  // namespace corvane::crypto::hpke
