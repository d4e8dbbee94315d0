#pragma once

#include <cstdint>
#include <string>

#include "json/record.h"

// The account client's record in the device store.
namespace corvane::account {

// The organisation recovery key this device has accepted, under "account:org-recovery:{org}", so
// that a later status with the same key needs no new signature check.
struct OrgPin {
  std::uint64_t version = 0;
  std::string public_key;  // exactly as the service published it (base64url)

  static constexpr auto json_record() {
    return json::record("OrgPin", json::field("version", &OrgPin::version),
                        json::field("publicKey", &OrgPin::public_key));
  }
  friend bool operator==(const OrgPin&, const OrgPin&) = default;
};

}  // namespace corvane::account
