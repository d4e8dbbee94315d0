#pragma once

#include "crypto/bytes.h"
#include "mls/messages/credential.h"
#include "room/device.h"
#include "room/error.h"

namespace corvane::room {

// What a device presents to the MLS layer: a basic credential whose identity is its signed
// certificate, and the Ed25519 public key of its seed.
struct CredentialWithKey {
  mls::Credential credential;
  crypto::Bytes signature_key;  // 32 bytes

  friend bool operator==(const CredentialWithKey&, const CredentialWithKey&) = default;
};

// "bad key" when the device's seed is not 32 bytes.
Result<CredentialWithKey> credential_with_key(const Device& device);

}  // namespace corvane::room
