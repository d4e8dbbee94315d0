#pragma once
// An alert about the account from a "security-alert" frame, shown as a sheet.
#include <optional>
#include <string>

namespace corvane::app::model {

struct SecurityAlert {
  std::string kind;
  std::optional<std::string> device{};
  std::optional<std::string> request{};
  std::optional<std::string> at{};

  bool operator==(const SecurityAlert&) const = default;

  // What tells one presented sheet from the next: kind, ":", device, ":", at (absent ones as empty
  // texts); the request is not part of it.
  std::string identity() const;
};

}  // namespace corvane::app::model
