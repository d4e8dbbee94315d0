#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

// Base64url (RFC 4648 section 5): the text form of bytes in JSON records, certificates, QR texts
// and store values.
namespace corvane::keys {

// Unpadded base64url; 32 bytes give 43 characters.
std::string to_b64url(crypto::ByteView bytes);

// The decoded bytes, or nothing for a text that is not canonical base64url. Trailing "=" are
// ignored (any number); refused are characters outside the URL-safe alphabet (also "+", "/",
// whitespace and an "=" before the end), a length that leaves one character over, and a last
// character whose unused bits are not zero.
std::optional<crypto::Bytes> from_b64url(std::string_view text);

}  // namespace corvane::keys
