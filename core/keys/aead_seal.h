#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "keys/error.h"

// AES-GCM sealing with a fresh random nonce carried in front of the ciphertext:
//   12-byte nonce || ciphertext || 16-byte tag   (no frame; at least 28 bytes)
// The key's length chooses the cipher: 16 bytes AES-128-GCM, 32 bytes AES-256-GCM.
namespace corvane::keys {

inline constexpr size_t kAeadSealedOverhead = 28;

// The sealed value; "bad key" for a key of another length.
Result<crypto::Bytes> aead_seal(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView plaintext);

// The plaintext; "ciphertext too short" below 28 bytes (before the key is looked at), then "bad key"
// or "decryption failed".
Result<crypto::SecretBytes> aead_open(crypto::ByteView key, crypto::ByteView aad, crypto::ByteView sealed);

}  // namespace corvane::keys
