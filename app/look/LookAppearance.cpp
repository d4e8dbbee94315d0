#include "app/look/LookAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include "app/look/LookLog.h"
#include "app/look/Palette.h"

namespace corvane::app::look {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// A window colour darker than half lightness is a dark appearance.
Appearance appearanceOfWindowColor(const QColor& window) {
  return window.lightness() < 128 ? Appearance::dark : Appearance::light;
}

}  // namespace

LookAppearance::LookAppearance(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), platform_(appearanceOfWindowColor(QGuiApplication::palette().color(QPalette::Window))) {
  if (bus.isConnected()) {
    // QtDBus finds the types of the slot's arguments by their names, and knows a type's name only
    // once the type has been registered: without this the first subscription of a process would
    // fail whenever nothing before it had used QDBusVariant.
    qRegisterMetaType<QDBusVariant>();
    // QtDBus takes the signal only from the current owner of the portal's name, whichever process
    // that is now or later.
    if (!QDBusConnection(bus).connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                                      this, SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)))) {
      qCWarning(lcLook) << "the desktop's changes of light and dark are not followed: the portal's"
                        << "SettingChanged could not be subscribed to";
    }
    // A portal that starts after us (the bus may start it only for our read) or starts again tells
    // its scheme to no one: it is asked.
    auto* portalOwner = new QDBusServiceWatcher(kPortalService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(portalOwner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this, bus](const QString&, const QString&, const QString& newOwner) {
              if (!newOwner.isEmpty()) readPortal(bus);
            });
    readPortal(bus);
  } else {
    portalSettled_ = true;
  }
  update();
}

void LookAppearance::setPreference(const QString& setting) {
  if (setting == u"light") {
    preference_ = Appearance::light;
  } else if (setting == u"dark") {
    preference_ = Appearance::dark;
  } else {
    preference_.reset();
  }
  update();
}

std::optional<Appearance> LookAppearance::appearanceOfColorScheme(const QVariant& answer) {
  QVariant value = answer;
  // Version 1 of the portal wraps the value of Read in a second variant.
  for (int layer = 0; layer < 2 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++layer) {
    value = value.value<QDBusVariant>().variant();
  }
  if (value.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
  switch (value.toUInt()) {
    case 1: return Appearance::dark;
    case 2: return Appearance::light;
    default: return std::nullopt;
  }
}

QPalette LookAppearance::paletteFor(Appearance appearance) {
  QPalette palette;
  const QColor text = Palette::text.resolve(appearance);
  palette.setColor(QPalette::Window, Palette::canvas.resolve(appearance));
  palette.setColor(QPalette::Base, Palette::field.resolve(appearance));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::PlaceholderText, Palette::secondaryText.resolve(appearance));
  palette.setColor(QPalette::WindowText, text);
  // Buttons get a fill of the palette: the platform's own button colour (white in Qt's default
  // palette) would hide the light text of the dark appearance.
  palette.setColor(QPalette::Button, Palette::fill.resolve(appearance));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, Palette::accent.resolve(appearance));
  palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
  palette.setColor(QPalette::Link, Palette::accent.resolve(appearance));
  // setColor fills every group: a disabled item (a menu command that can't run now) is told apart
  // only by the faint text of its own group.
  const QColor faint = Palette::tertiaryText.resolve(appearance);
  for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, faint);
  }
  return palette;
}

void LookAppearance::readPortal(const QDBusConnection& bus) {
  // Version 1 of the portal (Debian 12) has Read only, not ReadOne.
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
  call << kAppearanceGroup << kColorSchemeKey;
  const std::uint64_t read = ++portalReads_;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, read](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    // A portal that went away may still answer an older read after a new portal was asked.
    if (read != portalReads_) return;
    const QDBusPendingReply<QDBusVariant> reply = *finished;
    portalSettled_ = true;
    if (!reply.isError()) portal_ = appearanceOfColorScheme(QVariant::fromValue(reply.value()));
    update();
  });
}

void LookAppearance::onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != kAppearanceGroup || key != kColorSchemeKey) return;
  portal_ = appearanceOfColorScheme(QVariant::fromValue(value));
  update();
}

void LookAppearance::update() {
  const Appearance next = preference_.value_or(portal_.value_or(platform_));
  if (next == current_) return;
  current_ = next;
  QGuiApplication::setPalette(paletteFor(current_));
  emit appearanceChanged(current_);
}

}  // namespace corvane::app::look
