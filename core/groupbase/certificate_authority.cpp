/*
 * Decides whether a member's certificate holds for this authority, with the cheap comparisons
 * placed before the signature verification. The answer depends only on the arguments and the
 * authority's fields, which is what lets CheckedCertificates remember it.
 */
#include "groupbase/certificate_authority.h"

#include <algorithm>

#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "keys/base64.h"

namespace corvane::groupbase {

std::optional<DeviceCertificate> CertificateAuthority::validate(crypto::ByteView identity,
                                                                crypto::ByteView leaf_signature_key) const {
  auto signed_certificate = decode_credential_identity(identity);
  if (!signed_certificate) return std::nullopt;
  const DeviceCertificate& cert = signed_certificate->cert;
  if (cert.product != product || cert.org != org) return std::nullopt;
  // Both decode: decode_credential_identity checked them.
  const auto certified_key = keys::from_b64url(cert.signature_key);
  const auto signature = keys::from_b64url(signed_certificate->sig);
  if (!certified_key || !signature) return std::nullopt;
  // Ties the certificate to this leaf. Without it, a genuine certificate copied into a leaf with
  // another key would still pass the signature check.
  if (!std::ranges::equal(*certified_key, leaf_signature_key)) return std::nullopt;
  if (!crypto::ed25519_verify(cert_public_key, certificate_bytes(cert), *signature)) return std::nullopt;
  return std::move(signed_certificate->cert);
}

}  // namespace corvane::groupbase
