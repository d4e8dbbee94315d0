#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "crypto/error.h"
#include "mls/error.h"

namespace corvane::mls {

// A failure of a primitive, told as what the MLS layer was doing and what the primitive said:
// "HPKE decryption failed: decryption failed". A ciphertext that does not open or a key that fails
// its checks came from a peer; only the provider's own failures are the host's.
inline std::unexpected<Error> crypto_failure(std::string_view what, const crypto::Error& error) {
  std::string text(what);
  text += ": ";
  text += error.message();
  const ErrorKind kind = error.kind() == crypto::Error::Kind::Provider ? ErrorKind::Host : ErrorKind::Invalid;
  return std::unexpected(Error(kind, std::move(text)));
}

}  // namespace corvane::mls
