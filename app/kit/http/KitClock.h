#pragma once

#include "app/kit/http/Bytes.h"

namespace corvane::app::kit {

// The current date, injectable so that expiry and freshness can be tested.
class KitClock {
 public:
  virtual ~KitClock() = default;
  virtual Date now() const = 0;
};

// The system's wall clock.
class SystemClock final : public KitClock {
 public:
  Date now() const override { return Date(std::chrono::system_clock::now()); }
};

}  // namespace corvane::app::kit
