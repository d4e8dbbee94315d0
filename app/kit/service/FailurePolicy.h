#pragma once

#include <exception>
#include <set>
#include <string>

namespace corvane::app::kit {

// Which failures are worth trying again later (the offline queue keeps those) and which are final.
struct FailurePolicy {
  std::set<std::string> temporaryCodes;
  std::set<int> temporaryStatuses;

  // Temporary codes "REQUEST_IN_PROGRESS" and "ACCOUNT_CHANGED", no temporary statuses.
  static const FailurePolicy& standard();

  // Server errors: a temporary code, a temporary status, 401, 408, 429 or 5xx. Transport failures:
  // always. Sign-in failures: only refreshUnavailable and accountChanged. Unreadable answers, an
  // outdated application and JSON reading errors: never. Anything else: yes.
  bool isTemporary(const std::exception_ptr& failure) const;
};

}  // namespace corvane::app::kit
