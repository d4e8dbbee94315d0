#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// Standard base64 with "=" padding (RFC 4648 section 4): how saved states carry the MLS storage's
// keys and values and the group id. The storage values hold private keys, so their texts are
// secret bytes too.
namespace corvane::room {

std::string to_base64(crypto::ByteView bytes);
crypto::SecretBytes to_base64_secret(crypto::ByteView bytes);

// The decoded bytes of a canonical padded text, or nothing: a length that is not a multiple of 4,
// a character outside the standard alphabet (also "-", "_" and whitespace), padding other than
// one or two "=" at the very end, or unused bits that are not zero.
std::optional<crypto::Bytes> from_base64(std::string_view text);
std::optional<crypto::SecretBytes> from_base64_secret(crypto::ByteView text);

}  // namespace corvane::room
