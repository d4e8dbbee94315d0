#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "crypto/error.h"
#include "mls/error.h"

namespace corvane::mls {

// A failure of a primitive, told as what the MLS layer was doing and what the primitive said:
// "HPKE decryption failed: decryption failed".
inline std::unexpected<Error> crypto_failure(std::string_view what, const crypto::Error& error) {
  std::string text(what);
  text += ": ";
  text += error.message();
  return std::unexpected(Error(std::move(text)));
}

}  // namespace corvane::mls
