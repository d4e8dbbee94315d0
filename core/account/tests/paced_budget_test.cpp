// The pace kept by a refilling budget: what it allows at each moment of a clock the test moves.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/paced_budget.h"

namespace corvane::account {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One attempt: at which time, and whether it goes through.
struct Take {
  std::int64_t at;
  bool allowed;
};

struct PaceCase {
  std::string name;
  int burst;
  std::int64_t interval;
  std::vector<Take> takes;
};

TEST(PacedBudget, AllowsABurstThenOnePerInterval) {
  const std::vector<PaceCase> cases = {
      {"a burst at once, then nothing",
       3, 1000, {{0, true}, {0, true}, {0, true}, {0, false}, {999, false}}},
      {"one more per interval, not before",
       2, 1000, {{0, true}, {0, true}, {999, false}, {1000, true}, {1999, false}, {2000, true}, {2000, false}}},
      {"the part of an interval already waited counts towards the next",
       2, 1000, {{0, true}, {0, true}, {1500, true}, {1999, false}, {2000, true}}},
      {"no more than a burst is saved up",
       2, 1000, {{0, true}, {100'000, true}, {100'000, true}, {100'000, false}}},
      {"time waited while full is not saved",
       1, 1000, {{0, true}, {1500, true}, {2000, false}, {2500, true}}},
      {"a clock that moves back refills nothing and counts again from there",
       1, 1000, {{5000, true}, {1000, false}, {1999, false}, {2000, true}, {2999, false}, {3000, true}}},
      {"a jump from the earliest to the latest time refills without overflow",
       2, 1000, {{kMin, true}, {kMin, true}, {kMin, false}, {kMax, true}, {kMax, true}, {kMax, false}}},
      {"a burst and interval below one count as one",
       0, 0, {{0, true}, {0, false}, {1, true}}},
  };
  for (const PaceCase& c : cases) {
    PacedBudget budget(c.burst, c.interval);
    for (std::size_t i = 0; i < c.takes.size(); ++i) {
      EXPECT_EQ(budget.take(c.takes[i].at), c.takes[i].allowed) << c.name << ", attempt " << i << " at "
                                                                 << c.takes[i].at;
    }
  }
}

// A steady stream of attempts, one a second for a day: the budget lets through its burst and one
// per interval, however many more were asked for.
TEST(PacedBudget, AStreamOfAttemptsGetsTheBurstAndOnePerInterval) {
  PacedBudget budget(5, 60'000);
  int allowed = 0;
  constexpr std::int64_t kDay = 24 * 3600 * 1000LL;
  for (std::int64_t at = 0; at < kDay; at += 1000) allowed += budget.take(at) ? 1 : 0;
  EXPECT_EQ(allowed, 5 + static_cast<int>(kDay / 60'000) - 1);
}

}  // namespace
}  // namespace corvane::account
