#pragma once
// How long something has waited, measured on a clock that only moves forward: a wall clock set back
// or forward while a wait runs must not stretch or cut it. Times that are shown come from KitClock.
#include <atomic>
#include <chrono>

namespace corvane::app::kit {

using MonotonicInstant = std::chrono::steady_clock::time_point;

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonotonicInstant now() const = 0;
};

// The system's monotonic clock.
class SteadyClock final : public MonotonicClock {
 public:
  MonotonicInstant now() const override { return std::chrono::steady_clock::now(); }
};

// A monotonic clock that moves only when a test says so; read from any thread.
class ManualMonotonicClock final : public MonotonicClock {
 public:
  MonotonicInstant now() const override {
    return MonotonicInstant(std::chrono::steady_clock::duration(elapsed_.load()));
  }
  // Negative steps are ignored: this clock never goes back.
  void advance(std::chrono::steady_clock::duration by) {
    if (by.count() > 0) elapsed_.fetch_add(by.count());
  }

 private:
  std::atomic<std::chrono::steady_clock::rep> elapsed_{0};
};

}  // namespace corvane::app::kit
