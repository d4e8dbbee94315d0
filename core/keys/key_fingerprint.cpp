/*
 * Hashes a public key and writes the start of the digest as spaced hex.
 */
#include "keys/key_fingerprint.h"

#include "crypto/hash.h"

namespace corvane::keys {

std::string key_fingerprint(crypto::ByteView public_key) {
  constexpr char kHex[] = "0123456789abcdef";
  const crypto::Bytes digest = crypto::sha256(public_key);
  std::string out;
  // 32 digits and 7 spaces; no space follows the last group.
  out.reserve(39);
  for (size_t i = 0; i < 16; ++i) {
    if (i > 0 && i % 2 == 0) out.push_back(' ');
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace corvane::keys
