#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/http/ClientIdentity.h"

namespace corvane::app::platform {

// Where the service delivers pushes for one device: the record the service keeps per device token.
struct PushRegistration {
  std::string platform;
  std::string token;
  std::string environment;
  std::string appVersion;
  std::string bundleId;

  // The record for a device token: platform "ios" (the shared record's own default; callers on
  // other platforms replace it), the token as lower-case hexadecimal, the identity's version
  // header and bundle identifier.
  static PushRegistration make(std::span<const std::uint8_t> deviceToken, std::string environment,
                               const kit::ClientIdentity& identity);

  // Two lower-case hexadecimal digits per byte, in byte order, no separators.
  static std::string tokenText(std::span<const std::uint8_t> deviceToken);

  // {"platform":…,"token":…,"environment":…,"appVersion":…,"bundleId":…}, in that order. Text that
  // is not valid UTF-8 is written with U+FFFD in place of the broken bytes.
  std::string json() const;
  // Reads the JSON form: all five members must be strings; other members are ignored. Absent for
  // anything else.
  static std::optional<PushRegistration> decode(std::string_view json);

  bool operator==(const PushRegistration&) const = default;
};

}  // namespace corvane::app::platform
