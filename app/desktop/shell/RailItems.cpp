/*
 * Plain functions that turn session state into what the rail shows; they keep nothing between
 * calls, so equal inputs give equal results.
 */
#include "app/desktop/shell/RailItems.h"

namespace corvane::app::desktop {

std::vector<RailItemDisplay> railItems(bool chatsOn, int unread, bridge::KeysNeed keys) {
  // Only the `link` need disables Ask AI and New; with the other values of `keys` they stay
  // enabled.
  const bool linked = keys != bridge::KeysNeed::link;
  return {
      RailItemDisplay{"bubble.left", "Chats", chatsOn, unread, RailAction::chats, true, "Chats", ""},
      RailItemDisplay{"sparkles", "Ask AI", false, 0, RailAction::askAI, linked, "Ask AI", ""},
      RailItemDisplay{"plus", "New", false, 0, RailAction::newConversation, linked, "New", ""},
      RailItemDisplay{"gearshape", std::nullopt, false, 0, RailAction::settings, true, "Settings", "Settings (Ctrl+,)"},
  };
}

RailItemLook railItemLook(bool on, bool hover, bool enabled) {
  // The three values are chosen apart: an item that is on, hovered and disabled gets 1.0, 0.14 and
  // 0.4.
  return RailItemLook{on || hover ? 1.0 : 0.55, on ? 0.14 : hover ? 0.08 : 0.0, enabled ? 1.0 : 0.4};
}

std::optional<std::string> railBadgeText(int count) {
  if (count < 1) return std::nullopt;
  if (count >= 100) return std::string("99+");
  return std::to_string(count);
}

bool railAvatarOnline(bool connected, const std::string& myStatus) { return connected && myStatus != "invisible"; }

}  // namespace corvane::app::desktop
