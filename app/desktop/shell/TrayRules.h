#pragma once
// What keeps a program with no open window reachable: a tray icon where the desktop has a tray,
// and otherwise quitting with the last window. Also the icon's tooltip and badge for a count of
// unread rooms.
#include <optional>
#include <string>

namespace corvane::app::desktop {

struct LastWindowRule {
  bool showTrayIcon = false;
  bool quitOnLastWindowClosed = true;
  bool operator==(const LastWindowRule&) const = default;
};

// With a tray, closing the last window leaves the program running behind its tray icon; without
// one nothing would show that it still runs, so closing the last window quits.
LastWindowRule lastWindowRule(bool trayAvailable);

// "Corvane Chat", or "Corvane Chat: 1 unread chat" / "Corvane Chat: 3 unread chats" ("99+" from
// 100 on); a count below 1 counts as none.
std::string trayToolTip(int unreadCount);

// The text drawn on the icon: none below 1, "1" to "99", "99+" from 100 on.
std::optional<std::string> trayBadgeText(int unreadCount);

}  // namespace corvane::app::desktop
