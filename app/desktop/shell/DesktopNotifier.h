#pragma once
// Posts the application's notifications to the desktop's notification service
// (org.freedesktop.Notifications) and hands a click on one back with the "chat" map it carried.
// Bodies are escaped unless the service said it reads no markup; its capabilities are asked for
// again whenever another process takes the service's name (started late, or restarted).
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>

#include "app/desktop/shell/MessageNotifications.h"

class QDBusPendingCallWatcher;

namespace corvane::app::desktop {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  using Clicked = std::function<void(const QVariantMap& userInfo)>;

  explicit DesktopNotifier(Clicked clicked, QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject* parent = nullptr);

  // Sends without waiting; with no notification service nothing shows and nothing fails.
  void post(const DesktopNotification& notification);
  // Whether bodies go out escaped now: while the capabilities are unknown, and for a service
  // that lists "body-markup".
  bool escapesBody() const { return !bodyMarkup_ || *bodyMarkup_; }
  // Whether the service's current owner has answered with its capabilities.
  bool knowsCapabilities() const { return bodyMarkup_.has_value(); }

 signals:
  // The service answered a post with its id.
  void posted(uint id);

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);
  void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

 private:
  void askCapabilities();

  QDBusConnection bus_;
  Clicked clicked_;
  // None until the service's current owner answered.
  std::optional<bool> bodyMarkup_;
  // The question in flight; deleting it drops an answer from an owner that has gone.
  QDBusPendingCallWatcher* capabilities_ = nullptr;
  std::map<uint, QVariantMap> shown_;
};

}  // namespace corvane::app::desktop
