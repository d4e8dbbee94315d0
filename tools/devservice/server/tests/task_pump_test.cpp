// The core's operations on the Qt event loop: run to their end across host completions, and
// freed unfinished when the pump goes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "async/host_operation.h"
#include "devservice/server/task_pump.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

// Where the test completes the operation's host step.
struct HostStep {
  std::optional<async::Sender<int>> sender;
};

async::Task<int> doubled_after_host(std::shared_ptr<HostStep> step) {
  auto start = [step](async::Sender<int> done) { step->sender.emplace(std::move(done)); };
  const auto answer = co_await async::host_operation<int>(std::move(start));
  co_return answer ? *answer * 2 : -1;
}

TEST(TaskPumpTest, RunsATaskAcrossAHostCompletionAndHandsOverItsOutcome) {
  TaskPump pump;
  auto step = std::make_shared<HostStep>();
  std::optional<int> outcome;
  pump.spawn(doubled_after_host(step), [&outcome](std::expected<int, async::FutureError> done) {
    outcome = done.value_or(-2);
  });
  EXPECT_FALSE(step->sender) << "nothing runs before the loop turns";
  ASSERT_TRUE(run_until([&] { return step->sender.has_value(); }));
  EXPECT_EQ(pump.running(), 1u);
  // Completed from inside the test's own call: the task goes on at the loop's next turn.
  step->sender->send(21);
  EXPECT_FALSE(outcome);
  ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, 42);
  EXPECT_EQ(pump.running(), 0u);
}

TEST(TaskPumpTest, AnUnfinishedTaskIsFreedWithThePumpAndNeverReported) {
  auto step = std::make_shared<HostStep>();
  bool reported = false;
  {
    TaskPump pump;
    pump.spawn(doubled_after_host(step), [&reported](std::expected<int, async::FutureError>) { reported = true; });
    ASSERT_TRUE(run_until([&] { return step->sender.has_value(); }));
  }
  // A completion after the pump went reaches nobody.
  EXPECT_FALSE(step->sender->send(1));
  run_until([] { return false; }, 50);
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace corvane::devservice::server::testing
