#pragma once

#include <string>

#include "chat/guarded.h"
#include "crypto/secret_bytes.h"
#include "groupbase/certificate_json.h"
#include "room/device.h"

namespace corvane::chat {

// This device as the chat client knows it.
struct Identity {
  std::string id;                            // the device id the service assigned
  std::string user;                          // the person's user id
  groupbase::SignedCertificate certificate;  // this device's certificate, as last installed
  crypto::SecretBytes seed;                  // the 32-byte Ed25519 signing seed

  [[nodiscard]] Identity clone() const { return {id, user, certificate, seed.clone()}; }
};

// This device's identity, whose certificate a renewal replaces while others read it.
class ThisDevice {
 public:
  explicit ThisDevice(Identity identity) : identity_(std::move(identity)) {}
  ThisDevice(const ThisDevice&) = delete;
  ThisDevice& operator=(const ThisDevice&) = delete;

  // A copy of the identity.
  [[nodiscard]] Identity me() const {
    return identity_.with([](const Identity& identity) { return identity.clone(); });
  }
  // Installs a renewed certificate.
  void replace_certificate(groupbase::SignedCertificate certificate) {
    identity_.with([&certificate](Identity& identity) { identity.certificate = std::move(certificate); });
  }
  // This device as a room member: its certificate in the credential identity form.
  [[nodiscard]] room::Device as_member() const;

 private:
  Guarded<Identity> identity_;
};

}  // namespace corvane::chat
