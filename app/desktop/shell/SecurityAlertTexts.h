#pragma once
// The words of the security-alert sheet, by the alert's kind.
#include <string>

namespace corvane::app::desktop {

struct SecurityAlertTexts {
  std::string title;
  std::string explanation;
  std::string lockDownButton;
};

// "recovery-key-used", "admin-recovery-pending", and any other kind (an admin restored access).
SecurityAlertTexts securityAlertTexts(const std::string& kind);

inline constexpr const char* kNewKeyTitle = "Your account is locked down and has new keys.";
inline constexpr const char* kNewKeyAdvice =
    "Save this new recovery key somewhere safe. It's the only way back into your messages if you lose this device.";

}  // namespace corvane::app::desktop
