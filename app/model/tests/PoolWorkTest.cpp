// Work handed to the pool side by side (eachOnPool): the results come in the order the work was
// given, whatever order it ends in, and one failure fails the whole only once all of it ended.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/async/Run.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/PoolWork.h"

namespace corvane::app::model {
namespace {

// A pool whose jobs wait until the test runs them, in the order it chooses.
class HeldJobs final : public async::Executor {
 public:
  void post(async::Job job) override { jobs.push_back(std::move(job)); }
  std::deque<async::Job> jobs;
};

TEST(PoolWorkTest, EachOnPoolAnswersInTheGivenOrderOnceAllEnded) {
  struct Case {
    const char* name;
    std::size_t works;
    bool reversed;            // the jobs run last to first
    int throwing;             // the index of the work that throws; -1 for none
    std::vector<int> answer;  // when none throws
  };
  const Case cases[] = {
      {"no work", 0, false, -1, {}},
      {"in order", 3, false, -1, {0, 10, 20}},
      {"last first", 3, true, -1, {0, 10, 20}},
      {"one throws", 3, true, 1, {}},
  };
  for (const Case& c : cases) {
    kit::testing::ManualExecutor main;
    HeldJobs pool;
    std::vector<std::function<int()>> works;
    for (std::size_t index = 0; index < c.works; ++index) {
      const int value = static_cast<int>(index) * 10;
      const bool throws = static_cast<int>(index) == c.throwing;
      works.push_back([value, throws]() -> int {
        if (throws) throw std::runtime_error("bad share");
        return value;
      });
    }
    auto outcome = std::make_shared<std::optional<async::detail::Outcome<std::vector<int>>>>();
    async::start<std::vector<int>>(main, eachOnPool(&pool, std::move(works)),
                                   [outcome](async::detail::Outcome<std::vector<int>> ended) { *outcome = ended; });
    main.drain();
    ASSERT_EQ(pool.jobs.size(), c.works) << c.name << ": every work is posted at once";
    std::deque<async::Job> jobs = std::exchange(pool.jobs, {});
    if (c.reversed) std::reverse(jobs.begin(), jobs.end());
    for (std::size_t ran = 0; ran < jobs.size(); ++ran) {
      EXPECT_FALSE(outcome->has_value()) << c.name << ": answered before " << ran << " of " << jobs.size() << " ran";
      jobs[ran]();
      main.drain();
    }
    ASSERT_TRUE(outcome->has_value()) << c.name;
    if (c.throwing >= 0) {
      ASSERT_TRUE((*outcome)->failure) << c.name;
      EXPECT_THROW(std::rethrow_exception((*outcome)->failure), std::runtime_error) << c.name;
    } else {
      ASSERT_FALSE((*outcome)->failure) << c.name;
      EXPECT_EQ(*(*outcome)->value, c.answer) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::app::model
