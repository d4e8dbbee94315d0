/*
 * Holds an Ed25519 seed with its derived public key and signs device certificates.
 */
#include "devservice/logic/authority.h"

#include <utility>

#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "keys/base64.h"

namespace corvane::devservice {

Authority::Authority() : Authority(crypto::ed25519_new_seed()) {}

// The public key is derived from the member because the parameter has been moved from, so seed_
// must stay declared before public_key_.
Authority::Authority(crypto::SecretBytes seed)
    : seed_(std::move(seed)), public_key_(crypto::ed25519_public_key(seed_.view()).value()) {}

groupbase::SignedCertificate Authority::sign(const groupbase::DeviceCertificate& cert) const {
  const crypto::Bytes signature = crypto::ed25519_sign(seed_.view(), groupbase::certificate_bytes(cert)).value();
  return {cert, keys::to_b64url(signature)};
}

}  // namespace corvane::devservice
