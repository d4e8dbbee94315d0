#pragma once

#include <optional>
#include <string>

#include "account/records_account.h"
#include "account/records_status.h"
#include "json/record.h"

// The service's view of this person's account as one device sees it: the answer of
// GET /account?device={device}. The Account keeps the last one it fetched.
namespace corvane::account {

struct AccountStatus {
  std::string stage;  // opaque: passed through, never compared
  std::string person;
  std::optional<PersonalStatus> personal;
  std::optional<MembershipStatus> membership;
  std::optional<OrgRecoveryStatus> org_recovery;
  bool is_admin = false;
  bool linked = false;  // whether the device named in the request is linked
  RecoveryDelay recovery_delay;

  static constexpr auto json_record() {
    using S = AccountStatus;
    return json::record("AccountStatus", json::field("stage", &S::stage), json::field("person", &S::person),
                        json::field("personal", &S::personal), json::field("membership", &S::membership),
                        json::field("orgRecovery", &S::org_recovery), json::field("isAdmin", &S::is_admin),
                        json::field("linked", &S::linked), json::field("recoveryDelay", &S::recovery_delay));
  }
  friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

// The stage reported before any status has been fetched.
inline constexpr const char* kFinalStage = "final";

}  // namespace corvane::account
