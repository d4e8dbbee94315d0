/*
 * Wraps HPKE key generation in this library's error type, and tells a key's kind from its size
 * alone without looking at its content.
 */
#include "keys/key_pair.h"

namespace corvane::keys {

Result<crypto::HpkeKeyPair> new_key_pair(bool post_quantum) {
  auto pair = crypto::hpke_new_key_pair(post_quantum);
  if (!pair) return std::unexpected(Error(pair.error()));
  return std::move(*pair);
}

Result<bool> is_post_quantum(crypto::ByteView public_key) {
  if (public_key.size() == kPostQuantumPublicKeySize) return true;
  if (public_key.size() == kClassicPublicKeySize) return false;
  return std::unexpected(Error(crypto::Error::bad_key()));
}

}  // namespace corvane::keys
