#include "app/platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <utility>

#include "app/async/Callback.h"

namespace corvane::app::platform {

namespace {

QDBusMessage busDaemonCall(const char* method) {
  return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        method);
}

DesktopBusError desktopBusErrorOf(const QDBusError& error) {
  const QString name = error.isValid() ? error.name() : QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
  const QString text = error.message().isEmpty() ? QStringLiteral("Not connected to D-Bus server") : error.message();
  return DesktopBusError(name.toStdString(), text.toStdString());
}

// Sends a call and waits for its reply message without blocking the thread: the answer arrives
// through the thread's event loop.
async::Task<QDBusMessage> awaitBusReply(QDBusConnection bus, QDBusMessage call) {
  auto begin = [bus, call](async::Completion<QDBusMessage> done) mutable {
    // A cancelled task stops waiting: the bus may answer after its executor is gone.
    done.onCancel([done] { done.fail(async::CancelledError()); });
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done](QDBusPendingCallWatcher* finished) {
      finished->deleteLater();
      if (finished->isError()) {
        done.fail(desktopBusErrorOf(finished->error()));
      } else {
        done.resolve(finished->reply());
      }
    });
  };
  QDBusMessage reply = co_await async::callback<QDBusMessage>(std::move(begin));
  co_return reply;
}

}  // namespace

DesktopBusError::DesktopBusError(std::string name_, const std::string& text)
    : std::runtime_error(name_ + ": " + text), name(std::move(name_)) {}

async::Task<bool> DesktopNotifications::start(NotificationOptions, QDBusConnection bus) {
  if (!bus.isConnected()) throw desktopBusErrorOf(bus.lastError());
  QDBusMessage hasOwner = busDaemonCall("NameHasOwner");
  hasOwner << QString(notificationService);
  const QDBusMessage owned = co_await awaitBusReply(bus, std::move(hasOwner));
  if (!owned.arguments().isEmpty() && owned.arguments().constFirst().toBool()) co_return true;
  const QDBusMessage activatable = co_await awaitBusReply(bus, busDaemonCall("ListActivatableNames"));
  if (activatable.arguments().isEmpty()) co_return false;
  co_return activatable.arguments().constFirst().toStringList().contains(QString(notificationService));
}

void DesktopNotifications::stop() {}

PushRegistration DesktopNotifications::registration(std::span<const std::uint8_t> deviceToken, const kit::ClientIdentity& identity) {
  PushRegistration record = PushRegistration::make(deviceToken, environment, identity);
  record.platform = "linux";
  return record;
}

}  // namespace corvane::app::platform
