#include "room/signer.h"

#include "crypto/ed25519.h"

namespace corvane::room {

crypto::Result<Ed25519Signer> Ed25519Signer::from_seed(crypto::ByteView seed) {
  auto public_key = crypto::ed25519_public_key(seed);
  if (!public_key) return std::unexpected(public_key.error());
  return Ed25519Signer(crypto::SecretBytes(seed), std::move(*public_key));
}

crypto::Bytes Ed25519Signer::sign(crypto::ByteView message) const {
  // The seed is 32 bytes (from_seed checked it), and with such a seed signing either succeeds or
  // stops the program, so there is always a signature here.
  return *crypto::ed25519_sign(seed_.view(), message);
}

}  // namespace corvane::room
