#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace corvane::crypto {

// The SHA-2 functions that key derivations and digests are parameterised over.
enum class Hash { Sha256, Sha384, Sha512 };

[[nodiscard]] size_t hash_size(Hash hash) noexcept;
// OpenSSL's name for the hash ("SHA2-256", ...).
[[nodiscard]] const char* hash_name(Hash hash) noexcept;

// The 32-byte SHA-256 digest.
Bytes sha256(ByteView data);
Bytes digest(Hash hash, ByteView data);

// HMAC over the given hash; fails only when the provider does.
Result<SecretBytes> hmac(Hash hash, ByteView key, ByteView data);

}  // namespace corvane::crypto
