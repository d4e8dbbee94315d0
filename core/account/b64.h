#pragma once

#include <string_view>

#include "account/account_error.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// Decoding the base64url texts of answers and stored records, under the caller's name for the
// value.
namespace corvane::account::b64 {

// The bytes of a canonical unpadded base64url text; otherwise State "{name} isn't base64url"
// (the decoder's own fault is not reported).
[[nodiscard]] Result<crypto::Bytes> decode(std::string_view text, std::string_view name);

// The same for a text that holds a secret (a seed): the bytes come back as secret bytes and the
// decoder's plain buffer is wiped.
[[nodiscard]] Result<crypto::SecretBytes> decode_secret(std::string_view text, std::string_view name);

}  // namespace corvane::account::b64
