#include "chat/certificate_check.h"

#include "groupbase/certificate.h"

namespace corvane::chat {

bool certificate_checks_out(const groupbase::SignedCertificate& certificate,
                            const groupbase::CertificateAuthority& authority, std::string_view device,
                            crypto::ByteView signature_key) {
  if (certificate.cert.device != device) return false;
  // The authority's check is the one room members apply to each other's credentials.
  return authority.validate(groupbase::encode_credential_identity(certificate), signature_key).has_value();
}

}  // namespace corvane::chat
