#include "chat/certificate_check.h"

#include "room/certificate.h"

namespace corvane::chat {

bool certificate_checks_out(const room::SignedCertificate& certificate, const room::CertificateAuthority& authority,
                            std::string_view device, crypto::ByteView signature_key) {
  if (certificate.cert.device != device) return false;
  // The authority's check is the one room members apply to each other's credentials.
  return authority.validate(room::encode_credential_identity(certificate), signature_key).has_value();
}

}  // namespace corvane::chat
