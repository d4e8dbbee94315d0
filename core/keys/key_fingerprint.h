#pragma once

#include <string>

#include "crypto/bytes.h"

namespace corvane::keys {

// The text people compare between devices: the first 16 bytes of SHA-256 of the public key as
// lower-case hex, in 8 groups of 4 digits joined by spaces (39 characters).
std::string key_fingerprint(crypto::ByteView public_key);

}  // namespace corvane::keys
