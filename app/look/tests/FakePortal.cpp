#include "app/look/tests/FakePortal.h"

#include <QDBusConnectionInterface>

namespace corvane::app::look {

FakeSettingsPortal::FakeSettingsPortal(uint scheme, int layers, const QString& connectionName)
    : connectionName_(connectionName), scheme_(scheme), layers_(layers) {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
  registered_ = bus.isConnected() &&
                bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakeSettingsPortal::~FakeSettingsPortal() {
  QDBusConnection bus(connectionName_);
  bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
  QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
  ++reads_;
  if (group != u"org.freedesktop.appearance" || key != u"color-scheme") return QDBusVariant(QVariant(QString()));
  QDBusVariant answer{QVariant(scheme_)};
  for (int layer = 1; layer < layers_; ++layer) answer = QDBusVariant(QVariant::fromValue(answer));
  return answer;
}

void FakeSettingsPortal::changeScheme(uint scheme) {
  scheme_ = scheme;
  emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                      QDBusVariant(QVariant(scheme)));
}

void FakeSettingsPortal::changeOtherSetting() {
  emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                      QDBusVariant(QVariant(uint{1})));
}

}  // namespace corvane::app::look
