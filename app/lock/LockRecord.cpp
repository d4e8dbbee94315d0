#include "app/lock/LockRecord.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/kit/service/ChatSocket.h"

namespace corvane::app::lock {
namespace {

// Unix time of 2001-01-01 00:00:00 UTC.
constexpr double kReferenceEpoch = 978307200.0;
// Dates further than this from the reference date are not dates the lock writes: about 3,000
// years either way, well inside what the clock's time points hold.
constexpr double kLatestReferenceSeconds = 1.0e11;

std::optional<std::int32_t> smallCount(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0 || number > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  return std::nullopt;
}

// An optional text field: absent or null is none; anything else but a string fails the record.
bool readOptionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

double referenceSeconds(kit::Date date) { return date.time_since_epoch().count() - kReferenceEpoch; }

kit::Date fromReferenceSeconds(double seconds) {
  return kit::Date(std::chrono::duration<double>(seconds + kReferenceEpoch));
}

std::optional<Stored> decodeLockRecord(std::string_view text) {
  if (text.size() > kLockRecordMaxBytes || !kit::isValidUTF8(text)) return std::nullopt;
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;

  Stored stored;
  const auto enabled = object.find("enabled");
  if (enabled == object.end() || !enabled->is_boolean()) return std::nullopt;
  stored.enabled = enabled->get<bool>();

  const auto method = object.find("method");
  if (method == object.end() || !method->is_string()) return std::nullopt;
  if (*method == "biometric") {
    stored.method = Method::biometric;
  } else if (*method == "pin") {
    stored.method = Method::pin;
  } else {
    return std::nullopt;
  }

  const auto delay = object.find("delay");
  if (delay == object.end()) return std::nullopt;
  const std::optional<std::int32_t> delaySeconds = smallCount(*delay);
  if (!delaySeconds) return std::nullopt;
  stored.delay = *delaySeconds;

  const auto failures = object.find("failures");
  if (failures == object.end()) return std::nullopt;
  const std::optional<std::int32_t> failureCount = smallCount(*failures);
  if (!failureCount) return std::nullopt;
  stored.failures = *failureCount;

  if (!readOptionalText(object, "salt", stored.salt) || !readOptionalText(object, "hash", stored.hash)) {
    return std::nullopt;
  }

  const auto waitUntil = object.find("waitUntil");
  if (waitUntil != object.end() && !waitUntil->is_null()) {
    if (!waitUntil->is_number()) return std::nullopt;
    const double seconds = waitUntil->get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLatestReferenceSeconds) return std::nullopt;
    stored.waitUntil = fromReferenceSeconds(seconds);
  }
  return stored;
}

std::string encodeLockRecord(const Stored& stored) {
  nlohmann::ordered_json object;
  object["enabled"] = stored.enabled;
  object["method"] = stored.method == Method::biometric ? "biometric" : "pin";
  object["delay"] = stored.delay;
  if (stored.salt) object["salt"] = *stored.salt;
  if (stored.hash) object["hash"] = *stored.hash;
  object["failures"] = stored.failures;
  if (stored.waitUntil) object["waitUntil"] = referenceSeconds(*stored.waitUntil);
  // Salt and hash are base64 and the rest numbers: nothing here can be invalid UTF-8, but a record
  // changed in memory could hold anything, and the writer must not throw.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane::app::lock
