#pragma once

#include <QDBusConnection>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "app/async/Task.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/platform/PushRegistration.h"

namespace corvane::app::platform {

// A D-Bus failure, with the error's name (such as "org.freedesktop.DBus.Error.NoServer") and text.
class DesktopBusError : public std::runtime_error {
 public:
  DesktopBusError(std::string name, const std::string& text);
  std::string name;
};

// What the application would like to do with notifications. The desktop's notification service
// asks no permission per kind: every option is granted together or not at all.
struct NotificationOptions {
  bool alert = true;
  bool sound = true;
  bool badge = true;
};

// Notification permission and push registration on the desktop. There is no push service on
// Linux: the running application shows its own notifications through the desktop's notification
// service (org.freedesktop.Notifications), and nothing registers for remote pushes.
class DesktopNotifications {
 public:
  static constexpr const char* environment = "production";
  static constexpr const char* notificationService = "org.freedesktop.Notifications";

  // True when the bus has an owner for the notification service, or can start one; false is no
  // error. Throws DesktopBusError when there is no session bus or it does not answer. Asks the
  // bus without blocking the calling thread (which needs a running event loop).
  static async::Task<bool> start(NotificationOptions options,
                                 QDBusConnection bus = QDBusConnection::sessionBus());
  // Nothing registered, nothing to undo.
  static void stop();
  // The push-registration record for a device token, platform "linux", environment "production".
  static PushRegistration registration(std::span<const std::uint8_t> deviceToken, const kit::ClientIdentity& identity);
};

}  // namespace corvane::app::platform
