#pragma once
// The account's devices and its security activity, as the chat session hands them over.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

struct MyDevice {
  std::string device;  // also what a removal names
  std::optional<std::string> kind{};
  std::optional<std::string> createdAt{};
  bool operator==(const MyDevice&) const = default;
};

struct SecurityEvent {
  std::int64_t id = 0;
  std::string at;
  std::string type;  // the service's event code, unchanged
  std::optional<std::string> device{};
  std::optional<std::string> method{};
  std::optional<std::string> city{};
  std::optional<std::string> country{};
  std::optional<std::string> browser{};
  std::optional<std::string> os{};
  bool operator==(const SecurityEvent&) const = default;
};

// A bare JSON array of devices; one bad entry fails the list.
Decoded<std::vector<MyDevice>> decodeMyDevices(std::string_view text);
// {"events": [SecurityEvent]}, the key required; the entries in the answer's order.
Decoded<std::vector<SecurityEvent>> decodeSecurityEvents(std::string_view text);

}  // namespace corvane::app::model
