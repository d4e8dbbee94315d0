/*
 * Builds a hybrid key encapsulation out of ML-KEM-768 and X25519. Private keys are not stored:
 * expand() derives both key pairs from the seed afresh for public_key() and decapsulate(), while
 * encapsulate() needs only the recipient's public key and the caller's randomness. Both sides
 * finish in combine(), and they reach the same secret only if they feed it the same four values in
 * the same order. In keys and ciphertexts the ML-KEM part comes first and the X25519 part fills
 * the rest. Failures of the two primitives are passed on unchanged.
 */
#include "crypto/xwing.h"

#include <array>
#include <utility>

#include "crypto/keccak.h"
#include "crypto/mlkem768.h"
#include "crypto/x25519.h"

namespace corvane::crypto::xwing {
namespace {

constexpr size_t kX25519Size = x25519::kKeySize;
// 2 * 32 + 32 = 96 bytes: d at offset 0, z at 32 and the X25519 key at 64.
constexpr size_t kExpandedSeedSize = 2 * mlkem768::kSeedPartSize + kX25519Size;

// The combiner's domain separator, the ASCII art "\.//^\".
constexpr std::array<uint8_t, 6> kLabel{0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c};

// encapsulate() and decapsulate() take whatever follows the ML-KEM part as the X25519 part. These
// equalities keep that rest at exactly 32 bytes: 1184 + 32 = 1216 and 1088 + 32 = 1120.
static_assert(kPublicKeySize == mlkem768::kEncapsulationKeySize + kX25519Size);
static_assert(kCiphertextSize == mlkem768::kCiphertextSize + kX25519Size);

// Everything a seed expands to: ML-KEM-768's key pair from d and z, and the X25519 key pair
// (imported once: the import computes its public key).
struct ExpandedKey {
  mlkem768::KeyPair mlkem;
  x25519::PrivateKey x25519;
};

// Stretches the seed with SHAKE256 and cuts the output into the inputs of the two key generations.
// The cuts are views into `expanded`, so it has to stay alive until both imports are done.
Result<ExpandedKey> expand(ByteView seed) {
  if (seed.size() != kSeedSize) return std::unexpected(Error::bad_key());
  const SecretBytes expanded = shake256(seed, kExpandedSeedSize);
  const ByteView parts = expanded.view();
  auto mlkem = mlkem768::generate_key_pair(parts.subspan(0, mlkem768::kSeedPartSize),
                                           parts.subspan(mlkem768::kSeedPartSize, mlkem768::kSeedPartSize));
  if (!mlkem) return std::unexpected(mlkem.error());
  auto x25519 = x25519::PrivateKey::from_bytes(parts.subspan(2 * mlkem768::kSeedPartSize, kX25519Size));
  if (!x25519) return std::unexpected(x25519.error());
  return ExpandedKey{std::move(*mlkem), std::move(*x25519)};
}

// SHA3-256(ss_M ‖ ss_X ‖ ct_X ‖ pk_X ‖ label), absorbed piece by piece so the two secrets are
// never copied into one buffer.
SecretBytes combine(ByteView mlkem_secret, ByteView x25519_secret, ByteView x25519_ciphertext, ByteView x25519_public) {
  // No lengths are hashed between the pieces. Their sizes are fixed, 4 * 32 + 6 = 134 bytes, so
  // the input can be split in only one way; the order is part of the result.
  Sha3_256 hash;
  hash.absorb(mlkem_secret);
  hash.absorb(x25519_secret);
  hash.absorb(x25519_ciphertext);
  hash.absorb(x25519_public);
  hash.absorb(kLabel);
  SecretBytes out(kSharedSecretSize);
  hash.finish(out.span().first<kSharedSecretSize>());
  return out;
}

}  // namespace

Result<Bytes> public_key(ByteView seed) {
  auto key = expand(seed);
  if (!key) return std::unexpected(key.error());
  Bytes out = std::move(key->mlkem.encapsulation_key);
  const Bytes& x25519_public = key->x25519.public_key();
  // The X25519 key goes last because encapsulate() looks for it behind the ML-KEM key.
  out.insert(out.end(), x25519_public.begin(), x25519_public.end());
  return out;
}

Result<Encapsulation> encapsulate(ByteView public_key, ByteView encapsulation_seed) {
  if (public_key.size() != kPublicKeySize) return std::unexpected(Error::bad_key());
  if (encapsulation_seed.size() != kEncapsulationSeedSize) return std::unexpected(Error::malformed());
  const ByteView mlkem_public = public_key.first(mlkem768::kEncapsulationKeySize);
  const ByteView x25519_public = public_key.subspan(mlkem768::kEncapsulationKeySize);
  // Bytes 0 to 31 feed ML-KEM and bytes 32 to 63 are the ephemeral X25519 key. Nothing else here
  // is random, so repeating the seed for one public key repeats the ciphertext and the secret.
  const ByteView mlkem_randomness = encapsulation_seed.first(mlkem768::kSeedPartSize);
  const ByteView x25519_ephemeral = encapsulation_seed.subspan(mlkem768::kSeedPartSize);

  // One import of the ephemeral key gives both its public key (ct_X) and the agreement.
  auto ephemeral = x25519::PrivateKey::from_bytes(x25519_ephemeral);
  if (!ephemeral) return std::unexpected(ephemeral.error());
  const Bytes& x25519_ciphertext = ephemeral->public_key();
  auto x25519_secret = ephemeral->shared_secret(x25519_public);
  if (!x25519_secret) return std::unexpected(x25519_secret.error());
  auto mlkem = mlkem768::encapsulate(mlkem_public, mlkem_randomness);
  if (!mlkem) return std::unexpected(mlkem.error());

  Encapsulation out;
  out.shared_secret = combine(mlkem->shared_secret.view(), x25519_secret->view(), x25519_ciphertext, x25519_public);
  out.ciphertext = std::move(mlkem->ciphertext);
  out.ciphertext.insert(out.ciphertext.end(), x25519_ciphertext.begin(), x25519_ciphertext.end());
  return out;
}

Result<SecretBytes> decapsulate(ByteView seed, ByteView ciphertext) {
  // expand() checks this too, but checking here first makes a wrong seed win over a wrong
  // ciphertext: 31 and 10 bytes give "bad key", not "malformed input".
  if (seed.size() != kSeedSize) return std::unexpected(Error::bad_key());
  if (ciphertext.size() != kCiphertextSize) return std::unexpected(Error::malformed());
  auto key = expand(seed);
  if (!key) return std::unexpected(key.error());
  const ByteView mlkem_ciphertext = ciphertext.first(mlkem768::kCiphertextSize);
  const ByteView x25519_ciphertext = ciphertext.subspan(mlkem768::kCiphertextSize);

  auto mlkem_secret = mlkem768::decapsulate(key->mlkem.decapsulation_key.view(), mlkem_ciphertext);
  if (!mlkem_secret) return std::unexpected(mlkem_secret.error());
  auto x25519_secret = key->x25519.shared_secret(x25519_ciphertext);
  if (!x25519_secret) return std::unexpected(x25519_secret.error());
  // The public key recomputed from the seed equals the tail of the key that encapsulate() hashed.
  return combine(mlkem_secret->view(), x25519_secret->view(), x25519_ciphertext, key->x25519.public_key());
}

}  // namespace corvane::crypto::xwing
