#pragma once

#include <cstdint>
#include <optional>

// A budget of actions that refills with time: at most `burst` at once, and one more for every
// `interval_ms` that passes on the caller's clock, never more than `burst` saved up. It bounds
// what a remote party can make this device do, however often it asks.
namespace corvane::account {

class PacedBudget {
 public:
  // `burst` at least 1, `interval_ms` at least 1.
  PacedBudget(int burst, std::int64_t interval_ms);

  // Spends one at `now_ms` (Unix milliseconds) when one is left; false, spending nothing, when not.
  // A clock that moves back refills nothing: the time is counted again from there.
  [[nodiscard]] bool take(std::int64_t now_ms);

 private:
  void refill(std::int64_t now_ms);

  int burst_;
  std::int64_t interval_ms_;
  int left_;
  std::optional<std::int64_t> counted_from_;  // when the time not yet turned into refills began
};

}  // namespace corvane::account
