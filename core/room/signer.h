#pragma once

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace corvane::room {

// The device's Ed25519 signing key for the MLS layer (key packages, leaf nodes, commits).
class Ed25519Signer {
 public:
  // "bad key" for a seed that is not 32 bytes, so that a signer, once made, always signs.
  static crypto::Result<Ed25519Signer> from_seed(crypto::ByteView seed);

  [[nodiscard]] const crypto::Bytes& public_key() const noexcept { return public_key_; }
  // The 64-byte Ed25519 signature of `message`.
  [[nodiscard]] crypto::Bytes sign(crypto::ByteView message) const;

 private:
  Ed25519Signer(crypto::SecretBytes seed, crypto::Bytes public_key)
      : seed_(std::move(seed)), public_key_(std::move(public_key)) {}

  crypto::SecretBytes seed_;
  crypto::Bytes public_key_;
};

}  // namespace corvane::room
