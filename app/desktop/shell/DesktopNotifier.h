#pragma once
// Posts the application's notifications to the desktop's notification service
// (org.freedesktop.Notifications) and hands a click on one back with the "chat" map it carried.
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <map>

#include "app/desktop/shell/MessageNotifications.h"

namespace corvane::app::desktop {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  using Clicked = std::function<void(const QVariantMap& userInfo)>;

  explicit DesktopNotifier(Clicked clicked, QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject* parent = nullptr);

  // Sends without waiting; with no notification service nothing shows and nothing fails.
  void post(const DesktopNotification& notification);

 signals:
  // The service answered a post with its id.
  void posted(uint id);

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  Clicked clicked_;
  bool bodyMarkup_ = false;
  std::map<uint, QVariantMap> shown_;
};

}  // namespace corvane::app::desktop
