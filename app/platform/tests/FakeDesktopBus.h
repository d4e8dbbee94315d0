#pragma once
// Desktop services on a private session bus: a notification server answering on a connection of its
// own, and a listener that keeps the launcher-entry signals it hears.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace corvane::app::platform::testing {

class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeNotificationServer(const QString& connectionName);
  ~FakeNotificationServer() override;
  bool registered() const { return registered_; }

 public slots:
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
  QStringList GetCapabilities();

 private:
  QString connectionName_;
  bool registered_ = false;
};

class LauncherSignalCatcher : public QObject {
  Q_OBJECT

 public:
  explicit LauncherSignalCatcher(const QString& connectionName);
  ~LauncherSignalCatcher() override;
  bool listening() const { return listening_; }
  QList<QDBusMessage> heard;

 public slots:
  void take(const QDBusMessage& message);

 private:
  QString connectionName_;
  bool listening_ = false;
};

}  // namespace corvane::app::platform::testing
