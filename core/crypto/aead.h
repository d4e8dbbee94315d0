#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace corvane::crypto {

inline constexpr size_t kAeadNonceSize = 12;
inline constexpr size_t kAeadTagSize = 16;

// AES-GCM, the cipher chosen by the key length: 16 bytes AES-128-GCM, 32 bytes AES-256-GCM, any
// other length "bad key". The result is the ciphertext followed by the 16-byte tag.
Result<Bytes> aead_encrypt(ByteView key, ByteView nonce, ByteView associated_data, ByteView plaintext);

// Opens what aead_encrypt sealed. Fewer than 16 bytes is "malformed input" (checked before the
// key); any failure to open, including a wrong nonce length, is "decryption failed".
Result<SecretBytes> aead_decrypt(ByteView key, ByteView nonce, ByteView associated_data, ByteView ciphertext);

}  // namespace corvane::crypto
