#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace corvane::crypto {

inline constexpr size_t kEd25519SeedSize = 32;
inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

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
