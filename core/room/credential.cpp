/*
 * Derives the public key before building the credential, so a seed that fails there yields the
 * error and no half-filled result.
 */
#include "room/credential.h"

#include "crypto/ed25519.h"

namespace corvane::room {

Result<CredentialWithKey> credential_with_key(const Device& device) {
  auto signature_key = crypto::ed25519_public_key(device.seed.view());
  if (!signature_key) return std::unexpected(Error(signature_key.error()));
  return CredentialWithKey{mls::Credential::basic(device.certificate), std::move(*signature_key)};
}

}  // namespace corvane::room
