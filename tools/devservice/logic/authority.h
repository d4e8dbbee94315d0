#pragma once

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/certificate_json.h"

namespace corvane::devservice {

// The organisation's certificate authority as the service runs it: an Ed25519 key pair that
// signs device certificates over their canonical bytes (room::certificate_bytes), so every member
// that checks them against the public key accepts them.
class Authority {
 public:
  // A fresh random key pair.
  Authority();
  // The key pair of a 32-byte seed, for a service whose authority outlives one process.
  explicit Authority(crypto::SecretBytes seed);

  [[nodiscard]] const crypto::Bytes& public_key() const noexcept { return public_key_; }
  [[nodiscard]] groupbase::SignedCertificate sign(const groupbase::DeviceCertificate& cert) const;

 private:
  crypto::SecretBytes seed_;
  crypto::Bytes public_key_;
};

}  // namespace corvane::devservice
