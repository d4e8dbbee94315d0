/*
 * Imports the seed in the constructor and keeps either the shared key or the import error, so a
 * failed import surfaces only when `public_key` or `sign` is called, each testing key_ first.
 */
#include "mls/schedule/signing_key.h"

#include <utility>

namespace corvane::mls {

SigningKey::SigningKey(crypto::ByteView seed) {
  auto key = crypto::Ed25519SigningKey::from_seed(seed);
  if (key)
    key_ = std::make_shared<const crypto::Ed25519SigningKey>(std::move(*key));
  else
    error_ = std::move(key.error());
}

crypto::Result<crypto::Bytes> SigningKey::public_key() const {
  if (!key_) return std::unexpected(error_);
  return key_->public_key();
}

crypto::Result<crypto::Bytes> SigningKey::sign(crypto::ByteView message) const {
  if (!key_) return std::unexpected(error_);
  return key_->sign(message);
}

}  // namespace corvane::mls
