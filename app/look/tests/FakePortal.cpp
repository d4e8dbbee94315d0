/*
 * Plays the parts of the settings portal's D-Bus traffic that the tests need: a service that
 * answers reads and announces changes, a listener that counts announcements, and a sender that
 * imitates one. The service and the imitator each open a named connection of their own and drop it
 * when done, so two that live at once need different names. Where a later step relies on the bus
 * having handled an earlier message, a blocking call on the same connection serves as the barrier.
 */
#include "app/look/tests/FakePortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace corvane::app::look {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");

}  // namespace

FakeSettingsPortal::FakeSettingsPortal(uint scheme, int layers, const QString& connectionName)
    : connectionName_(connectionName), scheme_(scheme), layers_(layers) {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
  // The object goes up before the name, so a client that sees the name appear can call Read at
  // once. The chain stops at the first failure, for example when the name is already owned, and
  // registered() then stays false.
  registered_ =
      bus.isConnected() &&
      bus.registerObject(kPortalPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
      bus.registerService(kPortalService);
}

FakeSettingsPortal::~FakeSettingsPortal() {
  QDBusConnection bus(connectionName_);
  // The name is given up while the object is still there, the reverse of the constructor's order.
  bus.unregisterService(kPortalService);
  bus.unregisterObject(kPortalPath);
  QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
  // Counts reads of other keys too, which get an empty string.
  ++reads_;
  if (group != u"org.freedesktop.appearance" || key != u"color-scheme") return QDBusVariant(QVariant(QString()));
  QDBusVariant answer{QVariant(scheme_)};
  // The first variant is made above, so the loop adds layers_ - 1 more: one layer skips it, two
  // layers wrap once.
  for (int layer = 1; layer < layers_; ++layer) answer = QDBusVariant(QVariant::fromValue(answer));
  return answer;
}

void FakeSettingsPortal::changeScheme(uint scheme) {
  // Stored before the signal goes out, so that a Read prompted by the signal already gets the new
  // scheme. Setting the same scheme again still sends a signal.
  scheme_ = scheme;
  emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                      QDBusVariant(QVariant(scheme)));
}

void FakeSettingsPortal::changeOtherSetting() {
  emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                      QDBusVariant(QVariant(uint{1})));
}

SettingChangedListener::SettingChangedListener(const QDBusConnection& bus) {
  QDBusConnection connection(bus);
  // The empty service name matches any sender. Taking the whole QDBusMessage lets the slot accept
  // the signal whatever its arguments are.
  connection.connect(QString(), kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                     SLOT(hear(QDBusMessage)));
  // The bus takes the subscription in order with the connection's calls: once it answered a later
  // one, signals sent from elsewhere are matched.
  connection.interface()->isServiceRegistered(kPortalService);
}

void SettingChangedListener::hear(const QDBusMessage&) { ++heard_; }

void sendSchemeChangeAsImpostor(uint scheme) {
  const QString name = QStringLiteral("corvane-look-impostor");
  QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  // Path, interface and member equal the portal's, so only the sender tells the two signals apart.
  QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"));
  signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
         << QVariant::fromValue(QDBusVariant(QVariant(scheme)));
  impostor.send(signal);
  // A call answered on the same connection: the bus has routed the signal before it answers, and
  // the connection stays open until then.
  impostor.interface()->isServiceRegistered(kPortalService);
  QDBusConnection::disconnectFromBus(name);
}

}  // namespace corvane::app::look
