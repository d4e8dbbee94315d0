#pragma once

#include <optional>

#include "app/platform/UpdateFeed.h"

namespace corvane::app::platform {

// What a check found: a newer build this system can run, or nothing to do.
struct UpdateCheck {
  std::optional<UpdateFeed> available;  // absent: up to date

  static UpdateCheck upToDate() { return {}; }
  static UpdateCheck offering(UpdateFeed feed) { return UpdateCheck{std::move(feed)}; }
  bool isUpToDate() const noexcept { return !available.has_value(); }

  bool operator==(const UpdateCheck&) const = default;
};

// A system version as three numbers, compared major first.
struct SystemVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;

  // Pieces split at "." (empty ones dropped), each a decimal number or 0: "15..1" is 15.1.0,
  // "x.2" is 0.2.0, "" is 0.0.0.
  static SystemVersion parse(const std::string& text);

  auto operator<=>(const SystemVersion&) const = default;
};

}  // namespace corvane::app::platform
