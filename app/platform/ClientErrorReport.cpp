/*
 * Turns error reports into JSON and back, and prepares the values that go into them. Single
 * reports and batches share one object builder and one serialiser, so a report has the same form
 * in both. Cutting to the caps is a separate step: neither writing nor decoding applies it, so a
 * caller that needs the limits must ask for the limited copy first.
 */
#include "app/platform/ClientErrorReport.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

namespace corvane::app::platform {

namespace {

using Ordered = nlohmann::ordered_json;

std::optional<std::string> capped(const std::optional<std::string>& text, std::size_t cap) {
  if (!text) return std::nullopt;
  return cutToCap(*text, cap);
}

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the output.
Ordered toJSON(const ClientErrorReport& report) {
  Ordered object = Ordered::object();
  object["platform"] = report.platform;
  object["appVersion"] = report.appVersion;
  if (report.buildNumber) object["buildNumber"] = *report.buildNumber;
  if (report.osVersion) object["osVersion"] = *report.osVersion;
  object["message"] = report.message;
  if (report.stack) object["stack"] = *report.stack;
  object["fatal"] = report.fatal;
  if (report.route) object["route"] = *report.route;
  if (report.occurredAt) object["occurredAt"] = *report.occurredAt;
  return object;
}

std::string dump(const Ordered& value) {
  // The default error handler would throw on invalid UTF-8; replacing lets a report with broken
  // text still be written.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A required string, or absent when missing or of another type.
bool readString(const nlohmann::json& object, const char* key, std::string& out) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// An optional string: missing and null give absent; another type fails.
bool readOptional(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

std::string cutToCap(const std::string& text, std::size_t cap) {
  // UTF-8 never takes fewer bytes than UTF-16 code units, so a short text needs no decoding.
  if (text.size() <= cap) return text;
  const QString wide = QString::fromStdString(text);
  // Many bytes can still be few units: 30 two-byte letters take 60 bytes but 30 units, so a cap of
  // 40 leaves them whole.
  if (static_cast<std::size_t>(wide.size()) <= cap) return text;
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, wide);
  qsizetype end = 0;
  while (true) {
    const qsizetype next = boundaries.toNextBoundary();
    // The finder returns -1 past the last boundary. With cap 4, "abc" and an emoji of two units
    // has boundaries 1, 2, 3 and 5; 5 is too far, so "abc" remains. If the first character alone
    // exceeds the cap, the result is empty.
    if (next < 0 || static_cast<std::size_t>(next) > cap) break;
    end = next;
  }
  return wide.left(end).toStdString();
}

// The platform, the fatal flag and the time have no cap and pass through unchanged.
ClientErrorReport ClientErrorReport::limited() const {
  ClientErrorReport copy = *this;
  copy.appVersion = cutToCap(appVersion, appVersionCap);
  copy.buildNumber = capped(buildNumber, buildNumberCap);
  copy.osVersion = capped(osVersion, osVersionCap);
  copy.message = cutToCap(message, messageCap);
  copy.stack = capped(stack, stackCap);
  copy.route = capped(route, routeCap);
  return copy;
}

std::string ClientErrorReport::json() const { return dump(toJSON(*this)); }

std::string ClientErrorReport::batchJSON(const std::vector<ClientErrorReport>& reports) {
  // Starting from an explicit array makes an empty batch serialise as [] and not null.
  Ordered list = Ordered::array();
  for (const auto& report : reports) list.push_back(toJSON(report));
  Ordered body = Ordered::object();
  body["reports"] = std::move(list);
  return dump(body);
}

std::optional<ClientErrorReport> ClientErrorReport::decode(std::string_view json) {
  const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  ClientErrorReport report;
  auto fatal = object.find("fatal");
  if (fatal == object.end() || !fatal->is_boolean()) return std::nullopt;
  report.fatal = fatal->get<bool>();
  // The first bad field stops the chain, and the partly filled report is discarded.
  if (!readString(object, "platform", report.platform) || !readString(object, "appVersion", report.appVersion) ||
      !readString(object, "message", report.message) || !readOptional(object, "buildNumber", report.buildNumber) ||
      !readOptional(object, "osVersion", report.osVersion) || !readOptional(object, "stack", report.stack) ||
      !readOptional(object, "route", report.route) || !readOptional(object, "occurredAt", report.occurredAt)) {
    return std::nullopt;
  }
  return report;
}

std::string ClientErrorReport::timestamp(kit::Date when) {
  // Floor also rounds down before 1970: -0.5 becomes -1, the last second of 1969.
  double seconds = std::floor(when.time_since_epoch().count());
  // NaN would pass through the clamp, and converting it to an integer is undefined; such times
  // become the epoch.
  if (!std::isfinite(seconds)) seconds = 0;
  // Outside what gmtime can show (years before 1 or after 9999): the nearest end of that range.
  const double clamped = std::clamp(seconds, -62135596800.0, 253402300799.0);
  const std::time_t stamp = static_cast<std::time_t>(clamped);
  std::tm parts{};
  gmtime_r(&stamp, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace corvane::app::platform
