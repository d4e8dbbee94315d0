#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

// Account records read from the account status, the membership list and the recovery copy.
namespace corvane::account {

// The account's recovery delay ("recoveryDelay" of the account status).
struct RecoveryDelay {
  std::uint64_t hours = 0;
  std::optional<std::uint64_t> pending_hours;  // a pending delay, when the service reports one
  std::optional<std::string> pending_at;       // the time text given with it

  static constexpr auto json_record() {
    using R = RecoveryDelay;
    return json::record("RecoveryDelay", json::field("hours", &R::hours),
                        json::field("pendingHours", &R::pending_hours), json::field("pendingAt", &R::pending_at));
  }
  friend bool operator==(const RecoveryDelay&, const RecoveryDelay&) = default;
};

// One membership key of the account as the service keeps it (an element of "memberships"),
// read when older membership keys move to the current personal key. The service calls it M.
struct MembershipRecord {
  std::string org;
  std::uint64_t version = 0;
  std::uint64_t personal_version = 0;
  std::string locked_to_personal;  // base64url; decoded under the name "locked"

  static constexpr auto json_record() {
    using M = MembershipRecord;
    return json::record("M", json::field("org", &M::org), json::field("version", &M::version),
                        json::field("personalVersion", &M::personal_version),
                        json::field("lockedToPersonal", &M::locked_to_personal));
  }
  friend bool operator==(const MembershipRecord&, const MembershipRecord&) = default;
};

// GET "/account/recovery-copy": the personal key locked with the recovery key.
struct RecoveryCopy {
  std::uint64_t version = 0;
  std::string locked;
  std::string person;

  static constexpr auto json_record() {
    return json::record("Copy", json::field("version", &RecoveryCopy::version),
                        json::field("locked", &RecoveryCopy::locked), json::field("person", &RecoveryCopy::person));
  }
};

}  // namespace corvane::account
