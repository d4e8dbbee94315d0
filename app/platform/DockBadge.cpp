#include "app/platform/DockBadge.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace corvane::app::platform {

std::optional<std::string> DockBadge::label(int count) {
  if (count < 1) return std::nullopt;
  if (count > maxShownCount) return std::to_string(maxShownCount) + "+";
  return std::to_string(count);
}

std::string DockBadge::windowTitle(const std::optional<std::string>& shown) {
  if (!shown) return "Corvane Chat";
  return "Corvane Chat (" + *shown + ")";
}

void DockBadge::set(int count, const DockBadgeOutlets& outlets) {
  const std::optional<std::string> shown = label(count);
  if (outlets.title) outlets.title(shown);
  if (!outlets.bus.isConnected()) return;
  QDBusMessage update = QDBusMessage::createSignal(signalPath, "com.canonical.Unity.LauncherEntry", "Update");
  QVariantMap properties;
  properties.insert("count", QVariant::fromValue<qint64>(std::clamp(count, 0, maxShownCount)));
  properties.insert("count-visible", shown.has_value());
  update << QString(appURI) << properties;
  // A signal has no answer; a bus that refuses it changes nothing for the application.
  (void)outlets.bus.send(update);
}

}  // namespace corvane::app::platform
