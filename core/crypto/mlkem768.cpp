#include "crypto/mlkem768.h"

#include <algorithm>
#include <array>

#include "crypto/keccak.h"
#include "crypto/mlkem_pke.h"
#include "crypto/mlkem_poly.h"

namespace corvane::crypto::mlkem768 {
namespace {

using detail::kPolyBytes;
using detail::kPolyVecBytes;
using detail::kSymBytes;
using detail::WipeOnExit;

// dk = dk_PKE || ek || H(ek) || z
constexpr size_t kEmbeddedKeyOffset = kPolyVecBytes;
constexpr size_t kHashOffset = kEmbeddedKeyOffset + kEncapsulationKeySize;
constexpr size_t kImplicitRejectionOffset = kHashOffset + kSymBytes;
static_assert(kImplicitRejectionOffset + kSymBytes == kDecapsulationKeySize);

// Hides a value from the optimiser so that it cannot turn the masking below back into a branch.
inline uint32_t value_barrier(uint32_t x) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+r"(x));
#endif
  return x;
}

// 0xff when the ciphertexts are equal, 0x00 otherwise, in time independent of both.
uint8_t equal_mask(std::span<const uint8_t, kCiphertextSize> a, std::span<const uint8_t, kCiphertextSize> b) noexcept {
  uint32_t difference = 0;
  for (size_t i = 0; i < kCiphertextSize; ++i) difference |= static_cast<uint32_t>(a[i] ^ b[i]);
  // difference is below 256, so (difference - 1) >> 8 has its low byte set exactly when it is 0.
  return static_cast<uint8_t>(value_barrier(difference - 1) >> 8);
}

// H(ek) = SHA3-256(ek)
void hash_h(std::span<uint8_t, kSymBytes> out, ByteView data) noexcept {
  Sha3_256 h;
  h.absorb(data);
  h.finish(out);
}

// G(m || h) = SHA3-512(m || h), split into the shared key K and the encryption randomness r.
void hash_g(std::span<uint8_t, 2 * kSymBytes> out, ByteView message, ByteView key_hash) noexcept {
  Sha3_512 g;
  g.absorb(message);
  g.absorb(key_hash);
  g.finish(out);
}

template <size_t N>
std::span<uint8_t, N> fixed(SecretBytes& bytes) {
  return std::span<uint8_t, N>(bytes.data(), N);
}

}  // namespace

Result<KeyPair> generate_key_pair(ByteView d, ByteView z) {
  if (d.size() != kSeedPartSize || z.size() != kSeedPartSize) return std::unexpected(Error::malformed());
  KeyPair keys{Bytes(kEncapsulationKeySize), SecretBytes(kDecapsulationKeySize)};
  const std::span<uint8_t, kEncapsulationKeySize> ek(keys.encapsulation_key.data(), kEncapsulationKeySize);
  const auto dk = fixed<kDecapsulationKeySize>(keys.decapsulation_key);

  detail::pke_generate(d.first<kSymBytes>(), ek, dk.first<kPolyVecBytes>());
  std::copy(ek.begin(), ek.end(), dk.begin() + kEmbeddedKeyOffset);
  hash_h(dk.subspan<kHashOffset, kSymBytes>(), ek);
  std::copy(z.begin(), z.end(), dk.begin() + kImplicitRejectionOffset);
  return keys;
}

Result<KeyPair> generate_key_pair_from_seed(ByteView seed) {
  if (seed.size() != kSeedSize) return std::unexpected(Error::malformed());
  return generate_key_pair(seed.first(kSeedPartSize), seed.last(kSeedPartSize));
}

bool check_encapsulation_key(ByteView encapsulation_key) {
  if (encapsulation_key.size() != kEncapsulationKeySize) return false;
  // The modulus check: decoding each polynomial must not have had to reduce a coefficient, which
  // is the same as ByteEncode_12(ByteDecode_12(ek)) giving ek back.
  bool reduced = true;
  for (size_t i = 0; i < detail::kK; ++i) {
    detail::Poly p;
    reduced &= detail::decode_12(p, encapsulation_key.subspan(i * kPolyBytes).first<kPolyBytes>());
  }
  return reduced;
}

bool check_decapsulation_key(ByteView decapsulation_key) {
  if (decapsulation_key.size() != kDecapsulationKeySize) return false;
  std::array<uint8_t, kSymBytes> hash;
  hash_h(hash, decapsulation_key.subspan(kEmbeddedKeyOffset, kEncapsulationKeySize));
  return constant_time_equal(hash, decapsulation_key.subspan(kHashOffset, kSymBytes));
}

Result<Encapsulation> encapsulate(ByteView encapsulation_key, ByteView m) {
  if (!check_encapsulation_key(encapsulation_key)) return std::unexpected(Error::bad_key());
  if (m.size() != kSeedPartSize) return std::unexpected(Error::malformed());
  const auto ek = encapsulation_key.first<kEncapsulationKeySize>();

  // (K, r) = G(m || H(ek))
  std::array<uint8_t, kSymBytes> key_hash;
  hash_h(key_hash, ek);
  std::array<uint8_t, 2 * kSymBytes> key_and_randomness;
  const WipeOnExit wipe_key_and_randomness(key_and_randomness);
  hash_g(key_and_randomness, m, key_hash);
  const std::span<const uint8_t, 2 * kSymBytes> kr(key_and_randomness);

  Encapsulation out{Bytes(kCiphertextSize), SecretBytes(kr.first<kSharedSecretSize>())};
  detail::pke_encrypt(std::span<uint8_t, kCiphertextSize>(out.ciphertext.data(), kCiphertextSize), ek,
                      m.first<kSymBytes>(), kr.last<kSymBytes>());
  return out;
}

Result<SecretBytes> decapsulate(ByteView decapsulation_key, ByteView ciphertext) {
  if (!check_decapsulation_key(decapsulation_key)) return std::unexpected(Error::bad_key());
  if (ciphertext.size() != kCiphertextSize) return std::unexpected(Error::malformed());
  const auto dk = decapsulation_key.first<kDecapsulationKeySize>();
  const auto c = ciphertext.first<kCiphertextSize>();
  const auto dk_pke = dk.first<kPolyVecBytes>();
  const auto ek = dk.subspan<kEmbeddedKeyOffset, kEncapsulationKeySize>();
  const auto key_hash = dk.subspan<kHashOffset, kSymBytes>();
  const auto z = dk.subspan<kImplicitRejectionOffset, kSymBytes>();

  std::array<uint8_t, kSymBytes> message;
  std::array<uint8_t, 2 * kSymBytes> key_and_randomness;
  std::array<uint8_t, kSharedSecretSize> rejection_key;
  std::array<uint8_t, kCiphertextSize> reencrypted;
  const WipeOnExit wipe_message(message);
  const WipeOnExit wipe_key_and_randomness(key_and_randomness);
  const WipeOnExit wipe_rejection_key(rejection_key);
  const WipeOnExit wipe_reencrypted(reencrypted);

  detail::pke_decrypt(message, dk_pke, c);
  // (K', r') = G(m' || h), and the key to give instead when c is not what m' encrypts to:
  // K-bar = J(z || c) = SHAKE256(z || c, 32).
  hash_g(key_and_randomness, message, key_hash);
  Shake256 j;
  j.absorb(z);
  j.absorb(c);
  j.finalize().squeeze(rejection_key);
  detail::pke_encrypt(reencrypted, ek, message, std::span<const uint8_t>(key_and_randomness).last<kSymBytes>());

  // Which key is returned must not show in the timing: a compare of the whole ciphertext and a
  // masked select, no early exit and no branch.
  const uint8_t keep = equal_mask(c, reencrypted);
  SecretBytes key(kSharedSecretSize);
  for (size_t i = 0; i < kSharedSecretSize; ++i)
    key[i] = static_cast<uint8_t>((key_and_randomness[i] & keep) | (rejection_key[i] & ~keep));
  return key;
}

}  // namespace corvane::crypto::mlkem768
