#pragma once

#include <string_view>

#include "crypto/bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/certificate_json.h"

namespace corvane::chat {

// Whether `certificate` is one this client may install or trust for `device`: it names that device
// and the authority's product and organisation, it certifies `signature_key` (the device's Ed25519
// public key), its form is acceptable, and the organisation's signature over its certificate bytes
// verifies. Times are not looked at.
//
// "Acceptable" is deliberately stricter than a signature check alone: the product must be one this
// build knows, "v" must be 1, the kind one it knows, and both times must read. A certificate is
// trusted here by the same rule room members apply to each other's credentials, so one that reads
// one way here and another way in a room is never trusted in either.
[[nodiscard]] bool certificate_checks_out(const groupbase::SignedCertificate& certificate,
                                          const groupbase::CertificateAuthority& authority, std::string_view device,
                                          crypto::ByteView signature_key);

}  // namespace corvane::chat
