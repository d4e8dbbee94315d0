#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/WithTimeout.h"

namespace corvane::app::kit {
namespace {

using namespace std::chrono_literals;

// Sleeps for an hour on the same timers; notes whether it was cancelled.
async::Task<int> endless(async::TimerSource* timers, std::atomic<bool>* cancelled) {
  try {
    co_await async::sleep(*timers, 1h);
  } catch (const async::CancelledError&) {
    cancelled->store(true);
    throw;
  }
  co_return 1;
}

async::Task<int> failsAtOnce() {
  throw std::out_of_range("boom");
  co_return 0;
}

async::Task<int> answersAfter(async::TimerSource* timers, std::chrono::milliseconds delay) {
  co_await async::sleep(*timers, delay);
  co_return 42;
}

class WithTimeout : public ::testing::Test {
 protected:
  template <class T>
  std::future<T> run(async::Task<T> task, async::CancellationToken token = {}) {
    auto promise = std::make_shared<std::promise<T>>();
    auto finish = [promise](async::detail::Outcome<T> outcome) {
      if (outcome.failure) {
        promise->set_exception(outcome.failure);
      } else {
        promise->set_value(*outcome.value);
      }
    };
    async::start<T>(pool, std::move(task), finish, std::move(token));
    return promise->get_future();
  }

  // Waits until the pool has run everything it was given, then says whether any timer is left:
  // cancellation reaches the timers from the pool's threads.
  bool drained() { return pool.waitIdle() && timers.pending() == 0; }

  // Both outlive the pool: withTimeout answers before the losing side has ended, and that side
  // still cancels its timer and notes its cancellation on the pool.
  async::ManualTimerSource timers;
  std::atomic<bool> cancelled{false};
  async::testing::IdleTrackingExecutor pool{workers};
  async::ThreadPool workers{2};
};

TEST_F(WithTimeout, AnEndlessOperationFailsAtTheDeadlineAndIsCancelled) {
  auto result = run(withTimeout(2.5, endless(&timers, &cancelled), timers));
  ASSERT_TRUE(timers.waitForPending(2));
  timers.advance(2499ms);
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  timers.advance(1ms);
  try {
    (void)result.get();
    FAIL() << "no deadline";
  } catch (const TransportError& e) {
    EXPECT_EQ(e, TransportError(true, "Timed out after 2 s"));
  }
  EXPECT_TRUE(drained());
  EXPECT_TRUE(cancelled.load());
}

TEST_F(WithTimeout, TheOperationsOwnFailurePassesThroughUnchanged) {
  auto result = run(withTimeout(5, failsAtOnce(), timers));
  EXPECT_THROW(
      {
        try {
          (void)result.get();
        } catch (const std::out_of_range& e) {
          EXPECT_STREQ(e.what(), "boom");
          throw;
        }
      },
      std::out_of_range);
  EXPECT_TRUE(drained()) << "the deadline was left running";
}

TEST_F(WithTimeout, AnAnswerBeforeTheDeadlineWins) {
  auto result = run(withTimeout(1, answersAfter(&timers, 999ms), timers));
  ASSERT_TRUE(timers.waitForPending(2));
  timers.advance(999ms);
  EXPECT_EQ(result.get(), 42);
}

TEST_F(WithTimeout, CancellingTheCallerCancelsBoth) {
  async::CancellationSource caller;
  auto result = run(withTimeout(10, endless(&timers, &cancelled), timers), caller.token());
  ASSERT_TRUE(timers.waitForPending(2));
  caller.cancel();
  EXPECT_THROW((void)result.get(), async::CancelledError);
  EXPECT_TRUE(drained());
  // The caller hears of the cancellation first; the operation notes its own on the pool after,
  // and drained() has waited for that.
  EXPECT_TRUE(cancelled.load());
}

TEST_F(WithTimeout, RefusesDeadlinesThatAreNoNumberOfSeconds) {
  for (const double seconds : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_THROW((void)withTimeout(seconds, endless(&timers, &cancelled), timers), std::invalid_argument) << seconds;
  }
}

}  // namespace
}  // namespace corvane::app::kit
