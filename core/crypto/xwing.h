#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

// X-Wing, the hybrid of ML-KEM-768 and X25519 (draft-connolly-cfrg-xwing-kem, drafts -06 to -10
// agree). The private key is its 32-byte seed; everything else is expanded from it when needed.
namespace corvane::crypto::xwing {

inline constexpr size_t kSeedSize = 32;
inline constexpr size_t kPublicKeySize = 1216;   // ML-KEM-768 encapsulation key ‖ X25519 key
inline constexpr size_t kCiphertextSize = 1120;  // ML-KEM-768 ciphertext ‖ X25519 key
inline constexpr size_t kSharedSecretSize = 32;
inline constexpr size_t kEncapsulationSeedSize = 64;  // ML-KEM m ‖ X25519 ephemeral scalar

struct Encapsulation {
  Bytes ciphertext;           // 1120 bytes
  SecretBytes shared_secret;  // 32 bytes
};

// The public key of a seed. "bad key" when the seed is not 32 bytes.
Result<Bytes> public_key(ByteView seed);

// Encapsulation to a public key with the given 64 random bytes. "bad key" when the public key is
// not 1216 bytes or one of its halves fails its check (the ML-KEM modulus check, or a small-order
// X25519 key); "malformed input" when the seed is not 64 bytes.
Result<Encapsulation> encapsulate(ByteView public_key, ByteView encapsulation_seed);

// The shared secret of a ciphertext. "bad key" when the seed is not 32 bytes; "malformed input"
// when the ciphertext is not 1120 bytes. A ciphertext whose ML-KEM half was altered still gives a
// (different) secret, as ML-KEM's implicit rejection does; one whose X25519 half is a small-order
// point is refused with "bad key".
Result<SecretBytes> decapsulate(ByteView seed, ByteView ciphertext);

}  // namespace corvane::crypto::xwing
