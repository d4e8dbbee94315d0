#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "room/error.h"

// The packed form of a saved room and of the key-package store: "CZ1", a zero byte, then the raw
// DEFLATE stream (RFC 1951, no zlib or gzip wrapper) of the JSON. States saved before packing
// existed are plain JSON and are passed through unchanged.
namespace corvane::room::state {

// The largest JSON that unpack inflates: a damaged or hostile blob cannot claim more memory.
inline constexpr size_t kUnpackLimit = size_t{256} * 1024 * 1024;

// The magic, then the input deflated at level 2 (a fast level: states are saved often).
crypto::SecretBytes pack(crypto::ByteView json);

// The JSON of a packed state, or the input itself when it does not start with the magic. A stream
// that is malformed, ends early, is followed by other bytes or inflates past `limit` bytes fails
// with "saved state"; inflation stops there, so the output never grows beyond the limit.
Result<crypto::SecretBytes> unpack(crypto::ByteView state, size_t limit = kUnpackLimit);

}  // namespace corvane::room::state
