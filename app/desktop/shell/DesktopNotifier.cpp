/*
 * Talks to the notification service over D-Bus without blocking: a call goes out asynchronously
 * and its answer arrives in a watcher's handler. The constructor subscribes to the service's
 * signals and asks for its capabilities, and post goes by what that answer left in bodyMarkup_
 * when it decides on escaping. The id in a post's answer becomes the key in shown_; a later click
 * or close with that id finds the stored map there and removes it.
 */
#include "app/desktop/shell/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>

#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {
namespace {

// The service uses one string as both its bus name and its interface name, which is why the calls
// below pass it twice.
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// How many shown notifications are remembered for their clicks; the oldest go first.
constexpr std::size_t kRememberedNotifications = 200;

// A missing "chat" map or key comes out as an empty string rather than an error, and post leaves
// the room hint out on that ground.
QString chatHint(const QVariantMap& userInfo, const QString& key) {
  return userInfo.value(QStringLiteral("chat")).toMap().value(key).toString();
}

}  // namespace

DesktopNotifier::DesktopNotifier(Clicked clicked, QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), clicked_(std::move(clicked)) {
  if (!bus_.isConnected()) return;
  bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsService,
               QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
  // A service started after us, or restarted, may read the body differently: ask it again.
  auto* owners = new QDBusServiceWatcher(kNotificationsService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifier::onOwnerChanged);
  askCapabilities();
}

void DesktopNotifier::askCapabilities() {
  // A question still unanswered is dropped first, so that two answers cannot both write
  // bodyMarkup_. Deleting null does nothing.
  delete capabilities_;
  QDBusMessage ask = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService,
                                                    QStringLiteral("GetCapabilities"));
  capabilities_ = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(capabilities_, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    QDBusPendingReply<QStringList> reply = *call;
    // No answer leaves the capabilities unknown: bodies stay escaped.
    if (reply.isValid()) {
      bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    } else {
      qCWarning(lcDesktop).noquote() << "asking the notification service's capabilities failed:" << reply.error().name()
                                     << reply.error().message();
    }
    // Cleared here because the watcher is about to go: a later askCapabilities or onOwnerChanged
    // would otherwise delete it a second time.
    capabilities_ = nullptr;
    call->deleteLater();
  });
}

void DesktopNotifier::onOwnerChanged(const QString&, const QString&, const QString& newOwner) {
  bodyMarkup_.reset();
  if (newOwner.isEmpty()) {
    delete capabilities_;
    capabilities_ = nullptr;
    return;
  }
  askCapabilities();
}

void DesktopNotifier::post(const DesktopNotification& notification) {
  if (!bus_.isConnected()) return;
  const QString kind = chatHint(notification.userInfo, QStringLiteral("kind"));
  QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("com.corvane.chat")},
                    {QStringLiteral("category"),
                     kind == QStringLiteral("security-alert") ? QStringLiteral("im") : QStringLiteral("im.received")},
                    {QStringLiteral("x-corvane-chat-kind"), kind}};
  const QString room = chatHint(notification.userInfo, QStringLiteral("room"));
  if (!room.isEmpty()) hints.insert(QStringLiteral("x-corvane-chat-room"), room);
  // The notification specification types urgency as a byte, with 2 for critical; a plain int would
  // travel as a different D-Bus type.
  if (kind == QStringLiteral("security-alert")) hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
  QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService,
                                                     QStringLiteral("Notify"));
  const QString body = escapesBody() ? notification.body.toHtmlEscaped() : notification.body;
  // The 0 replaces no earlier notification and the -1 leaves the expiry to the service. Actions
  // come in pairs of key and label, and "default" is the key onActionInvoked waits for.
  call << QStringLiteral("Corvane Chat") << 0u << QStringLiteral("com.corvane.chat") << notification.summary << body
       << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  const QVariantMap userInfo = notification.userInfo;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, userInfo](QDBusPendingCallWatcher* answer) {
    QDBusPendingReply<uint> reply = *answer;
    answer->deleteLater();
    if (!reply.isValid()) {
      // The error's name only: its text might quote the notification.
      qCWarning(lcDesktop).noquote() << "posting a notification failed:" << reply.error().name();
      return;
    }
    // The map is sorted by id, so begin() is the lowest id held. With 200 entries kept, the next
    // answer drops one before its own goes in.
    if (shown_.size() >= kRememberedNotifications) shown_.erase(shown_.begin());
    shown_[reply.value()] = userInfo;
    emit posted(reply.value());
  });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
  const auto found = shown_.find(id);
  if (found == shown_.end() || action != QStringLiteral("default")) return;
  // Copied out because erasing destroys the entry. The callback runs last, when the id is already
  // forgotten, so a repeated action for it is ignored.
  const QVariantMap userInfo = found->second;
  shown_.erase(found);
  if (clicked_) clicked_(userInfo);
}

void DesktopNotifier::onClosed(uint id, uint) { shown_.erase(id); }

}  // namespace corvane::app::desktop
