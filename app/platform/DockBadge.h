#pragma once

#include <QDBusConnection>
#include <functional>
#include <optional>
#include <string>

namespace corvane::app::platform {

// Where the badge shows: the desktop's launcher (the Unity launcher-entry signal on the session
// bus, which GNOME's dock, KDE's task manager and others read) and the window title, through a hook
// the application shell sets.
struct DockBadgeOutlets {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Gets the label, or nothing when no badge shows.
  std::function<void(const std::optional<std::string>& label)> title;
};

// The number of unread conversations on the application's launcher icon.
class DockBadge {
 public:
  // The shell's desktop file, as the launcher knows the application.
  static constexpr const char* appURI = "application://com.corvane.chat.desktop";
  static constexpr const char* signalPath = "/com/corvane/chat/LauncherEntry";
  static constexpr int maxShownCount = 99;

  // Nothing below 1, "1" to "99", "99+" from 100 on.
  static std::optional<std::string> label(int count);
  // "Corvane Chat", or "Corvane Chat (label)".
  static std::string windowTitle(const std::optional<std::string>& label);

  // Shows the count: the launcher-entry signal ("count" at most 99, "count-visible") and the title
  // hook. Without a session bus only the title changes; it never fails.
  static void set(int count, const DockBadgeOutlets& outlets = {});
};

}  // namespace corvane::app::platform
