#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "groupbase/certificate_json.h"
#include "json/record.h"

// The JSON bodies of the service's device API, as it reads and writes them.
namespace corvane::devservice::wire {

// GET "/org".
struct Org {
  std::string org_id;
  std::string cert_public_key;    // base64url of the authority's Ed25519 public key
  std::string sender_public_key;  // base64url of the service's external sender key

  static constexpr auto json_record() {
    return json::record("Org", json::field("orgId", &Org::org_id), json::field("certPublicKey", &Org::cert_public_key),
                        json::field("senderPublicKey", &Org::sender_public_key));
  }
};

// POST "/devices": the new device's key, and the answer.
struct Register {
  std::string signature_key;  // base64url of 32 bytes
  static constexpr auto json_record() {
    return json::record("Register", json::field("signatureKey", &Register::signature_key));
  }
};
struct Registered {
  std::string device;
  groupbase::SignedCertificate certificate;
  static constexpr auto json_record() {
    return json::record("Registered", json::field("device", &Registered::device),
                        json::field("certificate", &Registered::certificate));
  }
};

// GET "/devices/{id}".
struct DeviceRecord {
  std::string device;
  std::string user;
  std::uint64_t available_key_packages = 0;  // stocked and not yet claimed
  static constexpr auto json_record() {
    return json::record("DeviceRecord", json::field("device", &DeviceRecord::device),
                        json::field("user", &DeviceRecord::user),
                        json::field("availableKeyPackages", &DeviceRecord::available_key_packages));
  }
};

// POST "/devices/{id}/renew": the proof, and the answer.
struct Renew {
  std::int64_t ts = 0;  // Unix milliseconds the proof names
  std::string sig;      // base64url of the Ed25519 signature over the renewal text
  static constexpr auto json_record() {
    return json::record("Renew", json::field("ts", &Renew::ts), json::field("sig", &Renew::sig));
  }
};
struct Renewed {
  groupbase::SignedCertificate certificate;
  static constexpr auto json_record() {
    return json::record("Renewed", json::field("certificate", &Renewed::certificate));
  }
};

// POST "/devices/{id}/key-packages": the packages, and what became of them.
struct Upload {
  std::vector<std::string> key_packages;  // base64url of MLSMessage-wrapped KeyPackages
  static constexpr auto json_record() {
    return json::record("Upload", json::field("keyPackages", &Upload::key_packages));
  }
};
struct RefusedPackage {
  std::uint64_t index = 0;  // its place in the upload
  std::string reason;
  static constexpr auto json_record() {
    return json::record("RefusedPackage", json::field("index", &RefusedPackage::index),
                        json::field("reason", &RefusedPackage::reason));
  }
};
struct Uploaded {
  std::uint64_t accepted = 0;
  std::vector<RefusedPackage> refused;
  static constexpr auto json_record() {
    return json::record("Uploaded", json::field("accepted", &Uploaded::accepted),
                        json::field("refused", &Uploaded::refused));
  }
};

// The body of every refused request.
struct Failure {
  std::string error;
  static constexpr auto json_record() { return json::record("Failure", json::field("error", &Failure::error)); }
};

}  // namespace corvane::devservice::wire
