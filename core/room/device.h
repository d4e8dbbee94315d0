#pragma once

#include <string>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

namespace corvane::room {

// This device as a room member: who it is, its Ed25519 signing seed, and its signed certificate
// in the credential identity form (see encode_credential_identity).
struct Device {
  std::string user;
  std::string device;
  crypto::SecretBytes seed;   // 32 bytes
  crypto::Bytes certificate;  // the identity bytes of its SignedCertificate

  [[nodiscard]] Device clone() const { return {user, device, seed.clone(), certificate}; }
};

}  // namespace corvane::room
