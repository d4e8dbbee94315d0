#pragma once
// The settings portal's colour scheme, served on a bus connection of its own so that calls to it
// travel through the bus daemon as a real portal's do.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace corvane::app::look {

class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // `layers`: how many variants wrap the answer of Read (version 1 of the portal sends two).
  FakeSettingsPortal(uint scheme, int layers, const QString& connectionName);
  ~FakeSettingsPortal() override;

  bool registered() const { return registered_; }
  int reads() const { return reads_; }
  // Changes the scheme and sends SettingChanged, as the portal does.
  void changeScheme(uint scheme);
  // Sends SettingChanged for another key, which must be ignored.
  void changeOtherSetting();

 public slots:
  QDBusVariant Read(const QString& group, const QString& key);

 signals:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  QString connectionName_;
  uint scheme_;
  int layers_;
  int reads_ = 0;
  bool registered_ = false;
};

// Hears the portal's SettingChanged from any sender on `bus`: shows that a signal reached the
// program's connection, whoever sent it.
class SettingChangedListener : public QObject {
  Q_OBJECT

 public:
  explicit SettingChangedListener(const QDBusConnection& bus);

  int heard() const { return heard_; }

 public slots:
  void hear(const QDBusMessage& message);

 private:
  int heard_ = 0;
};

// Sends the portal's SettingChanged of the colour scheme from a connection of its own, which does
// not own the portal's name.
void sendSchemeChangeAsImpostor(uint scheme);

}  // namespace corvane::app::look
