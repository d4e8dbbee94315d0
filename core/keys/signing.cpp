/*
 * Wraps Ed25519 signing and verification; a signing failure is converted to this namespace's
 * Error, while verification yields a plain bool without a reason.
 */
#include "keys/signing.h"

#include "crypto/ed25519.h"

namespace corvane::keys {

Result<crypto::Bytes> sign(crypto::ByteView seed, crypto::ByteView message) {
  auto signature = crypto::ed25519_sign(seed, message);
  if (!signature) return std::unexpected(Error(signature.error()));
  return std::move(*signature);
}

bool verify(crypto::ByteView public_key, crypto::ByteView message, crypto::ByteView signature) {
  return crypto::ed25519_verify(public_key, message, signature);
}

}  // namespace corvane::keys
