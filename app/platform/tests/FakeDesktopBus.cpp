/*
 * Puts two test doubles on the session bus, both on a named connection opened in the constructor
 * and closed in the destructor. One claims the notification service's name and answers its queries
 * with fixed values; the other keeps the launcher signals it receives. Failing to reach the bus
 * only leaves a flag false, so a test has to check registered() or listening() before relying on
 * either.
 */
#include "app/platform/tests/FakeDesktopBus.h"

namespace corvane::app::platform::testing {

FakeNotificationServer::FakeNotificationServer(const QString& connectionName) : connectionName_(connectionName) {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
  // The object is exported before the name is claimed, so a client that sees the name finds the
  // object already answering. The chain stops at the first step that fails.
  registered_ = bus.isConnected() &&
                bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots) &&
                bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
  QDBusConnection bus(connectionName_);
  bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  QDBusConnection::disconnectFromBus(connectionName_);
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
  vendor = QStringLiteral("Corvane tests");
  version = QStringLiteral("1.0");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("fake-notifications");
}

QStringList FakeNotificationServer::GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("sound")}; }

LauncherSignalCatcher::LauncherSignalCatcher(const QString& connectionName) : connectionName_(connectionName) {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
  // The empty service and path match any sender and any object, so the interface and signal name
  // alone select what is heard.
  listening_ = bus.isConnected() && bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                QStringLiteral("Update"), this, SLOT(take(QDBusMessage)));
}

LauncherSignalCatcher::~LauncherSignalCatcher() { QDBusConnection::disconnectFromBus(connectionName_); }

void LauncherSignalCatcher::take(const QDBusMessage& message) { heard.push_back(message); }

}  // namespace corvane::app::platform::testing
