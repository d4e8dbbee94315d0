#pragma once

#include <QLocale>
#include <QTimeZone>
#include <expected>
#include <string>
#include <string_view>

#include "app/kit/http/Bytes.h"
#include "app/offline/WorkingAs.h"

namespace corvane::app::offline {

// One audit entry: a person entered on a shared device.
struct SharedDeviceAudit {
  std::string deviceId;
  std::string deviceName;
  std::string personId;
  std::string personName;
  ConfirmedBy confirmedBy = ConfirmedBy::unverified;
  kit::Date at;

  // "Entered by {personName}, {confirmation} on {deviceName}, {time}", no full stop.
  std::string summary(std::string_view time) const;
  // The same with `at` as a short time of day in `locale` and `zone`.
  std::string summary(const QLocale& locale = QLocale::system(),
                      const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

  // The six members in field order; `at` as seconds since 2001-01-01 00:00 UTC.
  std::string json() const;
  // All six members are required; other members are ignored.
  static std::expected<SharedDeviceAudit, RecordReadError> fromJSON(std::string_view text);

  bool operator==(const SharedDeviceAudit&) const = default;
};

}  // namespace corvane::app::offline
