#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "json/record.h"

// The pins of members' membership keys, kept per organisation under "account:pins:{org}": the
// version, signing key and public key of each member's key that this device has trusted, so a
// key met again needs no new signature check and a new version must be vouched for by the old.
namespace corvane::account {

struct Pin {
  std::uint64_t version = 0;
  std::string signing_key;  // base64url, exactly as published
  std::string public_key;   // base64url, exactly as published

  static constexpr auto json_record() {
    return json::record("Pin", json::field("version", &Pin::version), json::field("signingKey", &Pin::signing_key),
                        json::field("publicKey", &Pin::public_key));
  }
  friend bool operator==(const Pin&, const Pin&) = default;
};

// Pins by user id; written with the user ids in ascending byte order.
using Pins = std::map<std::string, Pin>;

// Binds the pins that travel with a device link to their purpose: the salt of the pins' own key
// and the first part of the associated data of the sealed pins.
inline constexpr std::string_view kPinsLabel = "corvane-chat link pins v2";

}  // namespace corvane::account
