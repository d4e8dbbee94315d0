#pragma once

#include <cstddef>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/pkey.h"
#include "crypto/secret_bytes.h"

namespace corvane::crypto {

inline constexpr size_t kEd25519SeedSize = 32;
inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

// A signing key imported once from its seed, with its public key. Importing a seed derives the
// public key (a scalar multiplication as dear as a signature), so a signer that signs more than
// once keeps one of these rather than passing the seed to ed25519_sign each time. The seed lives
// only inside OpenSSL's key object, which wipes it when the key is released.
class Ed25519SigningKey {
 public:
  // "bad key" for a seed that is not 32 bytes.
  static Result<Ed25519SigningKey> from_seed(ByteView seed);

  [[nodiscard]] const Bytes& public_key() const noexcept { return public_key_; }
  // The 64-byte signature of `message`; a failure of the provider stops the program.
  [[nodiscard]] Bytes sign(ByteView message) const;

 private:
  Ed25519SigningKey(Pkey key, Bytes public_key) : key_(std::move(key)), public_key_(std::move(public_key)) {}

  Pkey key_;
  Bytes public_key_;
};

// RFC 8032 Ed25519 (no pre-hash) with the 32-byte seed as private key. A seed of another length
// is "bad key"; a failure of the provider to sign with a good seed stops the program.
Result<Bytes> ed25519_sign(ByteView seed, ByteView message);

// Whether `signature` is valid; false (never an error) for a key that is not 32 bytes or a
// signature that is not 64.
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

// A fresh random seed, drawn in one request.
SecretBytes ed25519_new_seed();

// The public key of a seed; "bad key" for a seed that is not 32 bytes.
Result<Bytes> ed25519_public_key(ByteView seed);

}  // namespace corvane::crypto
