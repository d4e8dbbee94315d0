#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "crypto/bytes.h"

namespace corvane::chat {

// A member's current membership key, whose publication the account client verified.
struct MemberKey {
  std::uint64_t version = 0;
  crypto::Bytes public_key;

  friend bool operator==(const MemberKey&, const MemberKey&) = default;
};

// The room's people by user id, in ascending order: the form commits and envelopes take.
using MemberKeys = std::map<std::string, MemberKey, std::less<>>;

}  // namespace corvane::chat
