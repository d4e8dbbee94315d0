#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

// X25519 (RFC 7748) on raw 32-byte keys.
namespace corvane::crypto::x25519 {

inline constexpr size_t kKeySize = 32;  // private keys, public keys and shared secrets alike

// The public key of a private key (the scalar is clamped as RFC 7748 says). "bad key" when the
// private key is not 32 bytes.
Result<Bytes> public_key(ByteView private_key);

// The shared secret of a private key and a peer's public key. "bad key" when either key is not
// 32 bytes, or when the result is all zeros (a small-order peer key, RFC 7748 section 6.1).
Result<SecretBytes> shared_secret(ByteView private_key, ByteView peer_public_key);

}  // namespace corvane::crypto::x25519
