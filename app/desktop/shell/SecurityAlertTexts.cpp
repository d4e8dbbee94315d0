/*
 * Picks the sheet's title, explanation and button text by an exact match of the alert's kind; only
 * the pending recovery speaks of something that can still be stopped.
 */
#include "app/desktop/shell/SecurityAlertTexts.h"

namespace corvane::app::desktop {
namespace {

constexpr const char* kLockAccountExplanation =
    "If this wasn't you, lock your account: the new device is removed, you're signed out everywhere else, and your "
    "account gets new keys.";

}  // namespace

SecurityAlertTexts securityAlertTexts(const std::string& kind) {
  if (kind == "recovery-key-used") {
    return {"Your recovery key was used", kLockAccountExplanation, "This wasn't me, lock it"};
  }
  if (kind == "admin-recovery-pending") {
    return {"Your admin is restoring your access", "If this isn't you, stop it now. It hasn't happened yet.",
            "Stop it, this isn't me"};
  }
  // No kind is refused: an empty or unknown one reads as a finished restore, so a new kind needs
  // its own branch above.
  return {"Your admin restored your access", kLockAccountExplanation, "This wasn't me, lock it"};
}

}  // namespace corvane::app::desktop
