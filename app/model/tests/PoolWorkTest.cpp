// Work handed to the pool side by side (eachOnPool, StartedOnPool): the results come in the order
// the work was given, whatever order it ends in, and one failure fails the whole only once all of
// it ended. Work started ahead of its awaiter begins at once and is stopped when it is dropped.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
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

using Answer = std::optional<async::detail::Outcome<std::vector<int>>>;

// Runs the pool's jobs, last first when `reversed`; no answer comes before the last one ran.
void runEveryJob(HeldJobs& pool, kit::testing::ManualExecutor& main, bool reversed, const Answer& outcome,
                 const char* name) {
  std::deque<async::Job> jobs = std::exchange(pool.jobs, {});
  if (reversed) std::reverse(jobs.begin(), jobs.end());
  for (std::size_t ran = 0; ran < jobs.size(); ++ran) {
    EXPECT_FALSE(outcome.has_value()) << name << ": answered before " << ran << " of " << jobs.size() << " ran";
    jobs[ran]();
    main.drain();
  }
}

// The failure of the work at `throwing` when there is one, else the results `expected`.
void expectAnswer(const Answer& outcome, int throwing, const std::vector<int>& expected, const char* name) {
  ASSERT_TRUE(outcome.has_value()) << name;
  if (throwing >= 0) {
    ASSERT_TRUE(outcome->failure) << name;
    EXPECT_THROW(std::rethrow_exception(outcome->failure), std::runtime_error) << name;
  } else {
    ASSERT_FALSE(outcome->failure) << name;
    EXPECT_EQ(*outcome->value, expected) << name;
  }
}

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
    auto outcome = std::make_shared<Answer>();
    async::start<std::vector<int>>(main, eachOnPool(&pool, std::move(works)),
                                   [outcome](async::detail::Outcome<std::vector<int>> ended) { *outcome = ended; });
    main.drain();
    ASSERT_EQ(pool.jobs.size(), c.works) << c.name << ": every work is posted at once";
    runEveryJob(pool, main, c.reversed, *outcome, c.name);
    expectAnswer(*outcome, c.throwing, c.answer, c.name);
  }
}

async::Task<int> answerOrThrow(int value, bool throws) {
  if (throws) throw std::runtime_error("bad share");
  co_return value;
}

TEST(PoolWorkTest, StartedOnPoolBeginsAtOnceAndAnswersWhenAwaitedBeforeOrAfterItsEnd) {
  struct Case {
    const char* name;
    std::size_t tasks;
    bool awaitedFirst;  // awaited before any task ran, else once all ended
    bool reversed;      // the jobs run last to first
    int throwing;       // the index of the task that throws; -1 for none
    std::vector<int> answer;
  };
  const Case cases[] = {
      {"no task, awaited first", 0, true, false, -1, {}},
      {"no task, awaited later", 0, false, false, -1, {}},
      {"awaited first, last first", 3, true, true, -1, {0, 10, 20}},
      {"awaited later, in order", 3, false, false, -1, {0, 10, 20}},
      {"awaited later, last first", 3, false, true, -1, {0, 10, 20}},
      {"one throws, awaited first", 3, true, true, 1, {}},
      {"one throws, awaited later", 3, false, false, 2, {}},
  };
  for (const Case& c : cases) {
    kit::testing::ManualExecutor main;
    HeldJobs pool;
    std::vector<async::Task<int>> tasks;
    for (std::size_t index = 0; index < c.tasks; ++index) {
      tasks.push_back(answerOrThrow(static_cast<int>(index) * 10, static_cast<int>(index) == c.throwing));
    }
    StartedOnPool<int> run(pool, std::move(tasks), {});
    ASSERT_EQ(pool.jobs.size(), c.tasks) << c.name << ": every task begins before anyone awaits";

    auto outcome = std::make_shared<Answer>();
    const auto await = [&] {
      async::start<std::vector<int>>(main, run.results(),
                                     [outcome](async::detail::Outcome<std::vector<int>> ended) { *outcome = ended; });
      main.drain();
    };
    if (c.awaitedFirst) await();
    runEveryJob(pool, main, c.reversed, *outcome, c.name);
    if (!c.awaitedFirst) {
      EXPECT_FALSE(outcome->has_value()) << c.name << ": answered unawaited";
      await();
    }
    expectAnswer(*outcome, c.throwing, c.answer, c.name);
  }
}

// A task that reaches its end only when not cancelled by then.
async::Task<int> endUnlessCancelled(std::shared_ptr<bool> ended) {
  co_await async::checkCancellation();
  *ended = true;
  co_return 1;
}

TEST(PoolWorkTest, StartedOnPoolStopsWhenDroppedOrItsParentIsCancelled) {
  struct Case {
    const char* name;
    bool dropped;          // the run is let go before its task runs
    bool parentCancelled;  // the parent token is cancelled before its task runs
    bool ends;
  };
  const Case cases[] = {
      {"neither", false, false, true},
      {"dropped", true, false, false},
      {"parent cancelled", false, true, false},
  };
  for (const Case& c : cases) {
    kit::testing::ManualExecutor main;
    HeldJobs pool;
    const async::CancellationSource parent;
    auto ended = std::make_shared<bool>(false);
    std::vector<async::Task<int>> tasks;
    tasks.push_back(endUnlessCancelled(ended));
    std::optional<StartedOnPool<int>> run(std::in_place, pool, std::move(tasks), parent.token());
    ASSERT_EQ(pool.jobs.size(), 1u) << c.name;
    if (c.dropped) run.reset();
    if (c.parentCancelled) parent.cancel();
    auto outcome = std::make_shared<Answer>();
    if (run) {
      async::start<std::vector<int>>(main, run->results(),
                                     [outcome](async::detail::Outcome<std::vector<int>> answer) { *outcome = answer; });
    }
    main.drain();
    std::exchange(pool.jobs, {}).front()();
    main.drain();
    EXPECT_EQ(*ended, c.ends) << c.name;
    if (!run) continue;
    ASSERT_TRUE(outcome->has_value()) << c.name;
    EXPECT_EQ((*outcome)->failure != nullptr, !c.ends) << c.name;
  }
}

}  // namespace
}  // namespace corvane::app::model
