/*
 * Builds the room member from a single me() copy, so a certificate renewed meanwhile cannot mix
 * into it.
 */
#include "chat/this_device.h"

#include <utility>

#include "groupbase/certificate.h"

namespace corvane::chat {

room::Device ThisDevice::as_member() const {
  Identity me = this->me();
  return room::Device{std::move(me.user), std::move(me.id), std::move(me.seed),
                      groupbase::encode_credential_identity(me.certificate)};
}

}  // namespace corvane::chat
