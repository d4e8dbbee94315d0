#pragma once
// What the devices page decides for each row, and whether it offers the scan section.
#include <optional>
#include <string>

#include <QString>

#include "app/bridge/SessionRecords.h"
#include "app/model/values/AccountDevices.h"
#include "app/model/values/IsoDate.h"

namespace corvane::app::desktop {

struct DeviceRow {
  const char* symbol;  // "cpu", "laptopcomputer" or "laptopcomputer.and.iphone"
  QString title;       // "This device" or "Another device"
  bool offersSignOut;  // every device but this one
  std::optional<model::Instant> added;
};

// `thisDevice` is the open session's device id; none without a session.
DeviceRow deviceRow(const model::MyDevice& device, const std::optional<std::string>& thisDevice);

// The scan section shows when the host allows it and this device is linked.
bool showsScanSection(bool canScan, bridge::KeysNeed keys);

QString devicesFooter();

}  // namespace corvane::app::desktop
