#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "app/async/ManualTimerSource.h"
#include "app/async/QtThreadExecutor.h"
#include "app/async/QtTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/TimerSource.h"
#include "app/async/tests/TestSupport.h"

namespace corvane::app::async {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

TEST(ManualTimerSource, FiresInDueOrderOnlyWhenTimeMoves) {
  ManualTimerSource timers;
  std::vector<int> fired;
  timers.schedule(30ms, [&] { fired.push_back(30); });
  timers.schedule(10ms, [&] { fired.push_back(10); });
  timers.schedule(10ms, [&] { fired.push_back(11); });  // same due time: order of scheduling
  const auto dropped = timers.schedule(20ms, [&] { fired.push_back(20); });
  timers.schedule(-5ms, [&] { fired.push_back(0); });
  timers.cancel(dropped);
  timers.cancel(dropped);
  timers.cancel(12345);
  EXPECT_TRUE(fired.empty());
  timers.advance(10ms);
  EXPECT_EQ(fired, (std::vector<int>{0, 10, 11}));
  // A timer scheduled by a firing one, due within the same step, fires in it.
  timers.schedule(5ms, [&] { timers.schedule(5ms, [&] { fired.push_back(99); }); });
  timers.advance(25ms);
  EXPECT_EQ(fired, (std::vector<int>{0, 10, 11, 99, 30}));
  EXPECT_EQ(timers.now(), 35ms);
  EXPECT_EQ(timers.pending(), 0u);
}

Task<QThread*> sleepsOn(TimerSource* timers, std::chrono::milliseconds delay) {
  co_await sleep(*timers, delay);
  co_return QThread::currentThread();
}

TEST(QtTimerSource, ASleepEndsOnTheAwaitingExecutorAfterItsDelay) {
  QtTimerSource timers;  // fires on the main thread
  MainThreadExecutor main;
  ThreadPool pool(1);

  // Awaited on the pool: the timer fires on the main thread, the task goes on on the pool.
  QThread* poolThread = nullptr;
  std::atomic<bool> poolDone{false};
  const auto began = std::chrono::steady_clock::now();
  auto onPool = [&](detail::Outcome<QThread*> outcome) {
    poolThread = *outcome.value;
    poolDone = true;
  };
  start<QThread*>(pool, sleepsOn(&timers, 30ms), onPool);
  ASSERT_TRUE(pumpUntil([&] { return poolDone.load(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 30ms);
  EXPECT_NE(poolThread, QCoreApplication::instance()->thread());

  QThread* mainThread = nullptr;
  auto onMain = [&](detail::Outcome<QThread*> outcome) { mainThread = *outcome.value; };
  start<QThread*>(main, sleepsOn(&timers, 1ms), onMain);
  ASSERT_TRUE(pumpUntil([&] { return mainThread != nullptr; }));
  EXPECT_EQ(mainThread, QCoreApplication::instance()->thread());
}

TEST(QtTimerSource, ACancelledTimerNeverFires) {
  QtTimerSource timers;
  std::atomic<int> fired{0};
  const auto id = timers.schedule(5ms, [&] { fired.fetch_add(1); });
  timers.cancel(id);
  timers.schedule(20ms, [&] { fired.fetch_add(10); });
  // The later timer firing shows that the cancelled, earlier one would have fired by then.
  ASSERT_TRUE(pumpUntil([&] { return fired.load() >= 10; }));
  EXPECT_EQ(fired.load(), 10);
}

}  // namespace
}  // namespace corvane::app::async
