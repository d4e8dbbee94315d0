#pragma once

#include <cstdint>
#include <string>

#include "json/record.h"

namespace corvane::account {

// A device's link to a person: the answer of GET /devices/{device}/link. The signature is over the
// device link text, made with the person's membership signing key of `version`.
struct Link {
  std::string user;
  std::uint64_t version = 0;
  std::string sig;  // base64url

  static constexpr auto json_record() {
    return json::record("Link", json::field("user", &Link::user), json::field("version", &Link::version),
                        json::field("sig", &Link::sig));
  }
  friend bool operator==(const Link&, const Link&) = default;
};

}  // namespace corvane::account
