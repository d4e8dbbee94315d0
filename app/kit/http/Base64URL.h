#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/http/Bytes.h"

// Unpadded base64url (RFC 4648 section 5), for PKCE values and token parts.
namespace corvane::app::kit::Base64URL {

// Standard base64 with "-" for "+", "_" for "/" and no "=".
std::string encode(std::span<const std::uint8_t> bytes);

// Reads base64url, with or without padding; a text in the standard alphabet (its "+", "/" and
// padding) is read too. Absent for any character outside the alphabet (whitespace included), for
// a misplaced "=", or for a length no encoding has (4n+1 characters).
std::optional<Bytes> decode(std::string_view text);

}  // namespace corvane::app::kit::Base64URL
