/*
 * Turns a shared device's audit entry into a readable sentence and into JSON, and reads the JSON
 * back. The sentence is put together in one overload; the other only formats the entry's time for
 * a locale and zone and passes it on. Reading builds a complete entry or returns the first error,
 * so a partly filled one does not get out.
 */
#include "app/offline/SharedDeviceAudit.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "app/offline/WorkingAsJSON.h"

namespace corvane::app::offline {

namespace {

// The return after the switch covers a number cast to the enum that matches no case; it reads as
// not verified.
std::string_view confirmationText(ConfirmedBy confirmedBy) {
  switch (confirmedBy) {
    case ConfirmedBy::pin:
      return "confirmed by PIN";
    case ConfirmedBy::unverifiedOffline:
      return "not verified (offline)";
    case ConfirmedBy::unverified:
      return "not verified";
  }
  return "not verified";
}

// Milliseconds since 1970 for QDateTime, held inside the range it can show.
qint64 clampedMilliseconds(kit::Date at) {
  constexpr double limit = 8.0e15;
  const double ms = at.time_since_epoch().count() * 1000.0;
  // NaN would pass through clamp and give llround no usable input. Infinities also end here and
  // give 0, the start of 1970, not the limit.
  if (!std::isfinite(ms)) return 0;
  // The limit is below 2^53, so a double holds each whole millisecond in the range exactly, and
  // the result fits qint64.
  return static_cast<qint64>(std::llround(std::clamp(ms, -limit, limit)));
}

}  // namespace

std::string SharedDeviceAudit::summary(std::string_view time) const {
  std::string text = "Entered by ";
  text += personName;
  text += ", ";
  text += confirmationText(confirmedBy);
  text += " on ";
  text += deviceName;
  text += ", ";
  text += time;
  return text;
}

std::string SharedDeviceAudit::summary(const QLocale& locale, const QTimeZone& zone) const {
  // The zone decides which time of day the instant shows; the date itself does not appear in the
  // sentence.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(clampedMilliseconds(at), zone);
  return summary(locale.toString(when.time(), QLocale::ShortFormat).toStdString());
}

std::string SharedDeviceAudit::json() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["deviceId"] = deviceId;
  object["deviceName"] = deviceName;
  object["personId"] = personId;
  object["personName"] = personName;
  object["confirmedBy"] = std::string(rawValue(confirmedBy));
  object["at"] = records::referenceSeconds(at);
  return records::write(object);
}

std::expected<SharedDeviceAudit, RecordReadError> SharedDeviceAudit::fromJSON(std::string_view text) {
  const auto object = records::readObject(text);
  if (!object) return std::unexpected(object.error());
  SharedDeviceAudit read;
  // Pairs each member name with the field it fills, so the four texts share one check. They are
  // read in this order, which decides the error reported when several are wrong.
  for (const auto& [name, field] : {std::pair{"deviceId", &read.deviceId}, std::pair{"deviceName", &read.deviceName},
                                    std::pair{"personId", &read.personId}, std::pair{"personName", &read.personName}}) {
    auto value = records::textMember(*object, name);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  // An unknown text is an error here, not a fallback to unverified as in confirmedByFromWire.
  const auto confirmedBy = records::confirmedByMember(*object);
  if (!confirmedBy) return std::unexpected(confirmedBy.error());
  read.confirmedBy = *confirmedBy;
  const auto at = records::dateMember(*object, "at");
  if (!at) return std::unexpected(at.error());
  read.at = *at;
  return read;
}

}  // namespace corvane::app::offline
