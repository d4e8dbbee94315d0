/*
 * Holds the devices page's decisions apart from its widgets: what a row says and offers, when
 * scanning is shown and the footer's wording.
 */
#include "app/desktop/settings/DeviceSettingsRules.h"

#include "app/desktop/settings/SettingsDates.h"

namespace corvane::app::desktop {

DeviceRow deviceRow(const model::MyDevice& device, const std::optional<std::string>& thisDevice) {
  // Without a session no device matches, so every row is "Another device" and offers sign-out.
  const bool mine = thisDevice && *thisDevice == device.device;
  DeviceRow row{};
  // A bot keeps this symbol even when it is this device; the title still follows mine.
  if (device.kind && *device.kind == "bot") {
    row.symbol = "cpu";
  } else {
    row.symbol = mine ? "laptopcomputer" : "laptopcomputer.and.iphone";
  }
  row.title = mine ? QStringLiteral("This device") : QStringLiteral("Another device");
  row.offersSignOut = !mine;
  if (device.createdAt) row.added = readServiceTime(*device.createdAt);
  return row;
}

bool showsScanSection(bool canScan, bridge::KeysNeed keys) { return canScan && keys != bridge::KeysNeed::link; }

QString devicesFooter() {
  return QStringLiteral("Use the \u2026 menu on") +
         QStringLiteral(" a device you don't recognize to sign it out. It loses access to your messages.");
}

}  // namespace corvane::app::desktop
