#pragma once

#include <cstdint>
#include <string>

#include "json/record.h"

// The device certificate as JSON: the organisation authority signs it, every member checks it as
// an MLS credential, and it arrives in service answers and the stored device record. Reading it
// checks nothing but its form (version, names, key, times and signature are checked where the
// certificate is used); writing it gives the exact compact text that the authority signs.
namespace corvane::groupbase {

// {"v","product","org","user","device","kind","signatureKey","issuedAt","expiresAt"}, all required.
struct DeviceCertificate {
  std::uint8_t v = 0;         // format version, 0 to 255 when read
  std::string product;        // the service product the device belongs to
  std::string org;            // organisation id
  std::string user;           // the person's user id
  std::string device;         // the device id
  std::string kind;           // "user" for a person's device, "bot" for an assistant
  std::string signature_key;  // base64url of the device's Ed25519 public key
  std::string issued_at;      // UTC time text
  std::string expires_at;     // UTC time text

  static constexpr auto json_record() {
    using C = DeviceCertificate;
    return json::record("DeviceCertificate", json::field("v", &C::v), json::field("product", &C::product),
                        json::field("org", &C::org), json::field("user", &C::user), json::field("device", &C::device),
                        json::field("kind", &C::kind), json::field("signatureKey", &C::signature_key),
                        json::field("issuedAt", &C::issued_at), json::field("expiresAt", &C::expires_at));
  }
  friend bool operator==(const DeviceCertificate&, const DeviceCertificate&) = default;
};

// {"cert","sig"}: the certificate and the authority's signature over its signing bytes.
struct SignedCertificate {
  DeviceCertificate cert;
  std::string sig;  // base64url of the 64-byte Ed25519 signature

  static constexpr auto json_record() {
    return json::record("SignedCertificate", json::field("cert", &SignedCertificate::cert),
                        json::field("sig", &SignedCertificate::sig));
  }
  friend bool operator==(const SignedCertificate&, const SignedCertificate&) = default;
};

}  // namespace corvane::groupbase
