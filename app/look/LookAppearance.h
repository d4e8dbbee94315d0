#pragma once
// Which appearance the application draws in: the user's choice ("light" or "dark"), else the
// desktop's colour scheme from the settings portal, else the lightness of the platform's own window
// colour. Installs the application palette from the look's colours and tells each change.
#include <cstdint>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariant>

#include "app/look/Color.h"

class QDBusVariant;

namespace corvane::app::look {

class LookAppearance : public QObject {
  Q_OBJECT

 public:
  // Reads the platform's window colour now (before a palette of ours is installed), asks the
  // portal on `bus` for the colour scheme and follows its changes, and installs the palette. A
  // portal that starts later, or again, is asked anew.
  explicit LookAppearance(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  Appearance appearance() const { return current_; }
  // The shell's "appearance" setting: "light", "dark", anything else follows the system.
  void setPreference(const QString& setting);
  // True once the portal answered the first read, or failed to.
  bool portalSettled() const { return portalSettled_; }

  // The portal's answer read as an appearance: 1 dark, 2 light; anything else (0, no preference,
  // or an answer of another type) none. Takes the value in one or two variant layers.
  static std::optional<Appearance> appearanceOfColorScheme(const QVariant& answer);
  // The application palette of the look's colours for an appearance.
  static QPalette paletteFor(Appearance appearance);

 signals:
  void appearanceChanged(corvane::app::look::Appearance appearance);

 private slots:
  void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void readPortal(const QDBusConnection& bus);
  void update();

  Appearance platform_;                     // from the platform's window colour, read at start
  std::optional<Appearance> portal_;        // the portal's scheme, when it names one
  std::optional<Appearance> preference_;    // the user's choice
  Appearance current_ = Appearance::none;
  bool portalSettled_ = false;
  std::uint64_t portalReads_ = 0;           // reads started; only the newest one's answer counts
};

}  // namespace corvane::app::look
