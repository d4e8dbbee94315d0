#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/hash.h"
#include "crypto/secret_bytes.h"

namespace corvane::crypto {

// HKDF (RFC 5869) over SHA-256: the pseudo-random key (32 bytes) ...
Result<SecretBytes> hkdf_extract(ByteView salt, ByteView input_key_material);
// ... and `length` bytes of output keying material. More than 255 × 32 = 8160 bytes is refused
// with a provider error.
Result<SecretBytes> hkdf_expand(ByteView pseudo_random_key, ByteView info, size_t length);

// The same over another hash (HPKE and MLS suites use SHA-384 too).
Result<SecretBytes> hkdf_extract(Hash hash, ByteView salt, ByteView input_key_material);
Result<SecretBytes> hkdf_expand(Hash hash, ByteView pseudo_random_key, ByteView info, size_t length);

}  // namespace corvane::crypto
