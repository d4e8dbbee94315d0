#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/http/Bytes.h"

namespace corvane::app::platform {

// One error or crash report: kept as one JSON file until the service has taken it, posted in
// batches. Texts are UTF-8; caps count UTF-16 code units.
struct ClientErrorReport {
  std::string platform;
  std::string appVersion;
  std::optional<std::string> buildNumber;
  std::optional<std::string> osVersion;
  std::string message;
  std::optional<std::string> stack;
  bool fatal = false;
  std::optional<std::string> route;
  std::optional<std::string> occurredAt;

  static constexpr std::size_t appVersionCap = 64;
  static constexpr std::size_t buildNumberCap = 64;
  static constexpr std::size_t osVersionCap = 80;
  static constexpr std::size_t messageCap = 2000;
  static constexpr std::size_t stackCap = 16000;
  static constexpr std::size_t routeCap = 200;

  // A copy with every capped text cut to its cap at a character boundary; nothing is appended.
  ClientErrorReport limited() const;

  // Compact JSON with the keys in field order; absent optionals are left out, never null. Text
  // that is not valid UTF-8 is written with U+FFFD in place of the broken bytes.
  std::string json() const;
  // Reads the JSON form: "platform", "appVersion", "message" (strings) and "fatal" (a boolean) are
  // required; the optional keys may be missing or null; other keys are ignored. Absent for
  // anything else.
  static std::optional<ClientErrorReport> decode(std::string_view json);

  // {"reports":[...]}, the reports in the given order.
  static std::string batchJSON(const std::vector<ClientErrorReport>& reports);

  // "2025-03-07T09:05:00Z": UTC, whole seconds (rounded down).
  static std::string timestamp(kit::Date when);

  bool operator==(const ClientErrorReport&) const = default;
};

// `text` cut to at most `cap` UTF-16 code units, dropping whole user-perceived characters.
std::string cutToCap(const std::string& text, std::size_t cap);

}  // namespace corvane::app::platform
