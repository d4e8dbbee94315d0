/*
 * Turns a device token and a client identity into a push record, and converts that record to and
 * from JSON. json() writes the members in a fixed order, and decode() gives back a complete record
 * or none.
 */
#include "app/platform/PushRegistration.h"

#include <nlohmann/json.hpp>

namespace corvane::app::platform {

namespace {

// A member that must be a string; false when it is missing or of another type.
bool readRegistrationMember(const nlohmann::json& object, const char* key, std::string& out) {
  auto found = object.find(key);
  // The type is checked first because get<std::string>() throws on another type, while decode()
  // reports bad input as an absent value.
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

PushRegistration PushRegistration::make(std::span<const std::uint8_t> deviceToken, std::string environment,
                                        const kit::ClientIdentity& identity) {
  // The values go in by position and all five are strings, so reordering the struct's members
  // would mix them up without a compile error.
  return PushRegistration{"ios", tokenText(deviceToken), std::move(environment), identity.appVersionHeader(),
                          identity.bundleId};
}

std::string PushRegistration::tokenText(std::span<const std::uint8_t> deviceToken) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(deviceToken.size() * 2);
  for (const std::uint8_t byte : deviceToken) {
    // High half first: byte 0x0A becomes "0a", so a leading zero is kept.
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

std::string PushRegistration::json() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["platform"] = platform;
  object["token"] = token;
  object["environment"] = environment;
  object["appVersion"] = appVersion;
  object["bundleId"] = bundleId;
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<PushRegistration> PushRegistration::decode(std::string_view json) {
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
  // in the same absent result as an array or a number.
  const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  PushRegistration read;
  if (!readRegistrationMember(object, "platform", read.platform) ||
      !readRegistrationMember(object, "token", read.token) ||
      !readRegistrationMember(object, "environment", read.environment) ||
      !readRegistrationMember(object, "appVersion", read.appVersion) ||
      !readRegistrationMember(object, "bundleId", read.bundleId)) {
    return std::nullopt;
  }
  return read;
}

}  // namespace corvane::app::platform
