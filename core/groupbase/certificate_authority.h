#pragma once

#include <optional>
#include <string>

#include "crypto/bytes.h"
#include "groupbase/certificate_json.h"

namespace corvane::groupbase {

// The certificate authority a room trusts: one product, one organisation and the authority's
// Ed25519 public key.
struct CertificateAuthority {
  std::string product;
  std::string org;
  crypto::Bytes cert_public_key;  // 32 bytes

  // The certificate of a member whose leaf carries this credential identity and this signature
  // key, or nothing when the member is not to be trusted: the identity is not acceptable
  // (decode_credential_identity), names another product or organisation, certifies another key
  // than the leaf's, or the authority's signature over the certificate's canonical bytes does not
  // verify. The signature is checked over the certificate re-written by our writer, so a
  // certificate re-formatted in transit still verifies and one signed in any other form never
  // does. Times are not looked at (see expired()).
  [[nodiscard]] std::optional<DeviceCertificate> validate(crypto::ByteView identity,
                                                          crypto::ByteView leaf_signature_key) const;

  friend bool operator==(const CertificateAuthority&, const CertificateAuthority&) = default;
};

}  // namespace corvane::groupbase
