#pragma once
// The application's own desktop notifications (there is no push on Linux): which messages notify,
// and what a notification says. A notification carries the "chat" map that a click reads back.
#include <QDateTime>
#include <QVariantMap>
#include <string>

#include "app/model/values/IsoDate.h"
#include "app/model/values/SecurityAlert.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

struct IncomingMessage {
  std::string room;
  std::string roomTitle;
  std::string sender;
  std::string senderName;
  std::string preview;  // the row's preview text
  bool mentionsMe = false;
};

struct DesktopNotification {
  QString summary;
  QString body;
  QVariantMap userInfo;  // {"chat": {"kind", "room"}}
};

// Inside the quiet hours "from" to "to" ("HH:mm", in the time zone "tz"), at `now`; a span over
// midnight counts on both days. A setting that does not read (a bad time, an unknown zone, equal
// ends) is no quiet time.
bool inQuietHours(const model::UserPrefs::Quiet& quiet, const QDateTime& now);

// Another person's message notifies only while the window is not active, by the room's level
// ("default" follows the global one): "all" always, "mentions" when it mentions the user, anything
// else never; nothing while paused or in quiet hours.
bool messageNotificationWanted(const model::UserPrefs& prefs, const IncomingMessage& message,
                               const std::string& myUserId, bool windowActive, model::Instant now);

// What a message notification may show: everything, the room without the message (previews off),
// or nothing of the room either (the app lock is locked).
enum class NotificationDetail { preview, room, none };
NotificationDetail notificationDetail(bool previewsOn, bool locked);

// The room's title; the sender and the preview, or "New message" when previews are off. While
// locked, "Corvane Chat" and "New message": no room, sender or text reaches the desktop.
DesktopNotification messageNotification(const IncomingMessage& message, NotificationDetail detail);
// A security alert's notification, shown even while the window is active.
DesktopNotification securityAlertNotification(const model::SecurityAlert& alert);

}  // namespace corvane::app::desktop
