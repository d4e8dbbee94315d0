/*
 * Checks how cancellation spreads from sources to tokens, handlers and sleeping tasks. The first
 * tests drive sources directly on one thread. The later ones run a sleeping coroutine on a pool
 * against hand-advanced timers, so a sleep ends only when the test cancels it or moves time. Where
 * a test needs the task to be truly asleep, it waits for the pending timer before it acts.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/TimerSource.h"

namespace corvane::app::async {
namespace {

using namespace std::chrono_literals;

TEST(Cancellation, HandlersRunOnceAndLateOnesAtOnce) {
  CancellationSource source;
  int first = 0;
  int removed = 0;
  auto keep = source.token().onCancel([&] { ++first; });
  {
    auto dropped = source.token().onCancel([&] { ++removed; });
  }
  EXPECT_FALSE(source.token().isCancelled());
  source.cancel();
  source.cancel();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(removed, 0) << "an unregistered handler ran";
  int late = 0;
  // Registered after the cancel, so the handler has to run during registration itself: nothing
  // would call it later.
  auto after = source.token().onCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
  EXPECT_TRUE(source.token().isCancelled());
  EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(Cancellation, AChildFollowsItsParentButNotTheOtherWay) {
  CancellationSource parent;
  CancellationSource child(parent.token());
  CancellationSource grandchild(child.token());
  CancellationSource sibling(parent.token());
  // Cancelling one child first shows that it reaches neither the parent above it nor the other
  // child beside it.
  sibling.cancel();
  EXPECT_FALSE(parent.isCancelled());
  EXPECT_FALSE(child.isCancelled());
  parent.cancel();
  EXPECT_TRUE(child.isCancelled());
  EXPECT_TRUE(grandchild.isCancelled());
  CancellationSource lateChild(parent.token());
  EXPECT_TRUE(lateChild.isCancelled());
}

// Both endings come back as plain strings, so a cancelled sleep still yields a value and the
// `finish` callbacks can dereference `outcome.value`.
Task<std::string> sleeper(TimerSource* timers, std::chrono::milliseconds delay) {
  try {
    co_await sleep(*timers, delay);
  } catch (const CancelledError&) {
    co_return "cancelled";
  }
  co_return "woke";
}

Task<std::string> checks() {
  co_await checkCancellation();
  co_return "went on";
}

TEST(Cancellation, CancellingInterruptsASleepAndDropsItsTimer) {
  ThreadPool pool(2);
  ManualTimerSource timers;
  CancellationSource source;
  std::promise<std::string> result;
  auto finish = [&](detail::Outcome<std::string> outcome) { result.set_value(*outcome.value); };
  start<std::string>(pool, sleeper(&timers, 1h), finish, source.token());
  // Without this wait the cancel could come before the sleep began, and the early check in
  // `SleepStart` would be tested instead.
  ASSERT_TRUE(timers.waitForPending(1));
  source.cancel();
  EXPECT_EQ(result.get_future().get(), "cancelled");
  // The cancel handler drops the timer before it fails the wait, so the timer is gone by the time
  // the result arrives.
  EXPECT_EQ(timers.pending(), 0u);
}

TEST(Cancellation, AnAlreadyCancelledTaskDoesNotSleep) {
  ThreadPool pool(1);
  ManualTimerSource timers;
  CancellationSource source;
  source.cancel();
  // `SleepStart` sees the cancelled token before it schedules anything, hence no pending timer
  // afterwards.
  EXPECT_EQ(blockOn(pool, sleeper(&timers, 1h), source.token()), "cancelled");
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_THROW((void)blockOn(pool, checks(), source.token()), CancelledError);
  EXPECT_EQ(blockOn(pool, checks()), "went on");
}

TEST(Cancellation, CancellingAfterTheSleepEndedChangesNothing) {
  ThreadPool pool(1);
  ManualTimerSource timers;
  CancellationSource source;
  std::promise<std::string> result;
  auto finish = [&](detail::Outcome<std::string> outcome) { result.set_value(*outcome.value); };
  start<std::string>(pool, sleeper(&timers, 10ms), finish, source.token());
  ASSERT_TRUE(timers.waitForPending(1));
  timers.advance(10ms);
  auto woke = result.get_future();
  EXPECT_EQ(woke.get(), "woke");
  // A second ending would call `set_value` on a promise that already has its value, which throws.
  source.cancel();
}

// Only this outer task is started with the token; awaiting `sleeper` copies it into the child
// before the child first runs.
Task<std::string> nestedSleeper(TimerSource* timers) { co_return co_await sleeper(timers, 1h); }

TEST(Cancellation, AChildTaskSharesItsParentsToken) {
  ThreadPool pool(2);
  ManualTimerSource timers;
  CancellationSource source;
  std::promise<std::string> result;
  auto finish = [&](detail::Outcome<std::string> outcome) { result.set_value(*outcome.value); };
  start<std::string>(pool, nestedSleeper(&timers), finish, source.token());
  ASSERT_TRUE(timers.waitForPending(1));
  source.cancel();
  EXPECT_EQ(result.get_future().get(), "cancelled");
}

// Cancellation racing with timers firing, across threads: each sleep ends once, one way or the other.
TEST(Cancellation, RacesWithTheTimerEndEverySleepOnce) {
  ThreadPool pool(4);
  ManualTimerSource timers;
  constexpr int tasks = 200;
  std::vector<CancellationSource> sources(tasks);
  std::atomic<int> ended{0};
  std::latch done(tasks);
  for (int i = 0; i < tasks; ++i) {
    auto finish = [&](detail::Outcome<std::string> outcome) {
      if (outcome.value) ended.fetch_add(1);
      done.count_down();
    };
    start<std::string>(pool, sleeper(&timers, 5ms), finish, sources[static_cast<std::size_t>(i)].token());
  }
  // All 200 timers must exist before the race, or some sleeps would miss the advance and others
  // would never reach a timer.
  ASSERT_TRUE(timers.waitForPending(tasks));
  std::thread canceller([&] {
    for (auto& source : sources) source.cancel();
  });
  timers.advance(5ms);
  canceller.join();
  done.wait();
  // Either ending carries a value, and each callback adds to `ended` before counting down, so the
  // count is complete once the latch opens.
  EXPECT_EQ(ended.load(), tasks);
}

}  // namespace
}  // namespace corvane::app::async
