#include "app/desktop/shell/TrayRules.h"

#include "app/platform/DockBadge.h"

namespace corvane::app::desktop {

LastWindowRule lastWindowRule(bool trayAvailable) {
  return trayAvailable ? LastWindowRule{true, false} : LastWindowRule{false, true};
}

std::string trayToolTip(int unreadCount) {
  const std::optional<std::string> shown = trayBadgeText(unreadCount);
  if (!shown) return "Corvane Chat";
  return "Corvane Chat: " + *shown + (unreadCount == 1 ? " unread chat" : " unread chats");
}

std::optional<std::string> trayBadgeText(int unreadCount) { return platform::DockBadge::label(unreadCount); }

}  // namespace corvane::app::desktop
