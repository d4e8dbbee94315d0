/*
 * Decides whether a message may notify and builds the texts of notifications from values passed
 * in, without any state of its own. A caller first asks messageNotificationWanted(), then picks
 * the detail from the preview setting and the lock, and builds the notification with it. Security
 * alerts have their own builder, which takes no preferences.
 */
#include "app/desktop/shell/MessageNotifications.h"

#include <QTime>
#include <QTimeZone>

#include "app/desktop/shell/SecurityAlertTexts.h"

namespace corvane::app::desktop {
namespace {

QVariantMap chatUserInfo(const QString& kind, const std::string& room) {
  QVariantMap chat{{QStringLiteral("kind"), kind}};
  // Without a room the key is left out altogether, as for security alerts, instead of being stored
  // empty.
  if (!room.empty()) chat.insert(QStringLiteral("room"), QString::fromStdString(room));
  return QVariantMap{{QStringLiteral("chat"), chat}};
}

}  // namespace

bool inQuietHours(const model::UserPrefs::Quiet& quiet, const QDateTime& now) {
  const QTime from = QTime::fromString(QString::fromStdString(quiet.from), QStringLiteral("HH:mm"));
  const QTime to = QTime::fromString(QString::fromStdString(quiet.to), QStringLiteral("HH:mm"));
  const QTimeZone zone(QByteArray::fromStdString(quiet.tz));
  if (!from.isValid() || !to.isValid() || from == to || !zone.isValid()) return false;
  // The limits are wall clock times in the setting's zone: 21:30 UTC is 23:30 in a zone two hours
  // ahead.
  const QTime local = now.toTimeZone(zone).time();
  if (from < to) return local >= from && local < to;
  // The span crosses midnight. From 22:00 to 07:00, 23:30 passes the first test and 06:59 the
  // second, while 07:00 passes neither, since the end is not included.
  return local >= from || local < to;
}

bool messageNotificationWanted(const model::UserPrefs& prefs, const IncomingMessage& message,
                               const std::string& myUserId, bool windowActive, model::Instant now) {
  if (windowActive || message.sender == myUserId) return false;
  // Pause and quiet hours come before the levels, so a mention does not break through them.
  if (prefs.isPaused(now)) return false;
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (prefs.notify.quiet && inQuietHours(*prefs.notify.quiet, QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()))) {
    return false;
  }
  std::string level = prefs.notify.level;
  // A room's own level replaces the global one: with "all" globally and "mentions" for the room, a
  // message without a mention stays silent.
  if (const auto room = prefs.rooms.find(message.room); room != prefs.rooms.end() && room->second.notify != "default") {
    level = room->second.notify;
  }
  if (level == "all") return true;
  if (level == "mentions") return message.mentionsMe;
  return false;
}

NotificationDetail notificationDetail(bool previewsOn, bool locked) {
  // The lock is tested first and so outweighs previews that are switched on.
  if (locked) return NotificationDetail::none;
  return previewsOn ? NotificationDetail::preview : NotificationDetail::room;
}

DesktopNotification messageNotification(const IncomingMessage& message, NotificationDetail detail) {
  DesktopNotification made;
  // A direct room's title is the sender's name: a locked application names neither.
  made.summary = detail == NotificationDetail::none ? QStringLiteral("Corvane Chat")
                                                    : QString::fromStdString(message.roomTitle);
  made.body = detail == NotificationDetail::preview ? QString::fromStdString(message.senderName + ": " + message.preview)
                                                    : QStringLiteral("New message");
  made.userInfo = chatUserInfo(QStringLiteral("message"), message.room);
  return made;
}

DesktopNotification securityAlertNotification(const model::SecurityAlert& alert) {
  const SecurityAlertTexts texts = securityAlertTexts(alert.kind);
  DesktopNotification made;
  made.summary = QString::fromStdString(texts.title);
  made.body = QString::fromStdString(texts.explanation);
  made.userInfo = chatUserInfo(QStringLiteral("security-alert"), {});
  return made;
}

}  // namespace corvane::app::desktop
