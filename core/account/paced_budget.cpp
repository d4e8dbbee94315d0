/*
 * Turns whole elapsed intervals into spendable actions; take refills before it spends.
 */
#include "account/paced_budget.h"

#include <algorithm>
#include <limits>

namespace corvane::account {

PacedBudget::PacedBudget(int burst, std::int64_t interval_ms)
    : burst_(std::max(burst, 1)), interval_ms_(std::max<std::int64_t>(interval_ms, 1)), left_(burst_) {}

bool PacedBudget::take(std::int64_t now_ms) {
  refill(now_ms);
  if (left_ == 0) return false;
  --left_;
  return true;
}

void PacedBudget::refill(std::int64_t now_ms) {
  // A full budget restarts the count at now, so idle time earns nothing towards later refills.
  if (!counted_from_ || now_ms < *counted_from_ || left_ == burst_) {
    counted_from_ = now_ms;
    return;
  }
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now_ms, *counted_from_, &elapsed)) elapsed = std::numeric_limits<std::int64_t>::max();
  // With an interval of 1000 and a start of 0, 2500 earns 2; the start moves to 2000, keeping 500.
  const std::int64_t earned = elapsed / interval_ms_;
  if (earned >= burst_ - left_) {
    left_ = burst_;
    counted_from_ = now_ms;
    return;
  }
  // Less than a burst: the part of an interval not yet earned keeps counting.
  left_ += static_cast<int>(earned);
  *counted_from_ += earned * interval_ms_;
}

}  // namespace corvane::account
