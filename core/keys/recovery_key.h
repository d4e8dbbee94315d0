#pragma once

#include <optional>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "keys/error.h"
#include "keys/secret_text.h"

// The recovery key as people write it down: its 16 bytes as one big-endian 128-bit number N in
// Crockford's base 32 with a check symbol, behind "CK1-":
//   CK1-XXXXX-XXXXX-XXXXX-XXXX-XXXX-XXXC   (36 characters)
// 26 digits of N from "0123456789ABCDEFGHJKMNPQRSTVWXYZ" (the first is 0 to 7, since 26 digits
// hold 130 bits), then C = N mod 37 from the same alphabet followed by "*~$=U".
namespace corvane::keys {

struct NewRecoveryKey {
  crypto::SecretBytes bytes;  // 16 bytes
  SecretText code;            // the text above
};

// 16 fresh random bytes and their text.
NewRecoveryKey new_recovery_key();

// The text of a recovery key; "a recovery key is 16 bytes" for any other length.
Result<SecretText> format_recovery_key(crypto::ByteView bytes);

// The 16 bytes of a recovery key as a person typed it, or nothing when it is not one. Forgiving
// about what people do: any case (Unicode upper-casing, so "ß" counts as "SS"), the "CK1" prefix
// left out, "-" and any Unicode white space anywhere, "I" and "L" for 1 and "O" for 0. What remains
// must be 26 digits of a 128-bit number and its check symbol.
std::optional<crypto::SecretBytes> parse_recovery_key(std::string_view text);

}  // namespace corvane::keys
