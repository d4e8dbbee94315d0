#include "app/offline/BackgroundSyncSchedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "app/async/Callback.h"
#include "app/async/ManualTimerSource.h"
#include "app/async/ThreadPool.h"
#include "app/offline/tests/PathMonitorFixture.h"

namespace corvane::app::offline {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using testing::waitUntilIdle;

// Runs that answer what the test queued (false once the queue is empty); with hold(), the next run
// waits until release().
class ScriptedRuns {
 public:
  enum class Answer { more, done, fails };

  void answer(std::initializer_list<Answer> answers) {
    const std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers);
  }
  void hold() { holding_ = true; }
  void release() {
    std::optional<async::Completion<void>> waiting;
    {
      const std::lock_guard lock(mutex_);
      waiting.swap(waiting_);
    }
    if (waiting) waiting->resolve();
  }
  int started() const { return started_.load(); }
  int running() const { return running_.load(); }
  // Whether a held run has parked, so that release() reaches it: a run counts as running a
  // moment before it parks.
  bool parked() {
    const std::lock_guard lock(mutex_);
    return waiting_.has_value();
  }
  int mostAtOnce() const { return mostAtOnce_.load(); }

  BackgroundSyncSchedule::Run run() {
    return [this]() -> async::Task<bool> { return one(this); };
  }

 private:
  static async::Task<bool> one(ScriptedRuns* self) {
    self->started_++;
    const int now = ++self->running_;
    int most = self->mostAtOnce_.load();
    while (now > most && !self->mostAtOnce_.compare_exchange_weak(most, now)) {
    }
    if (self->holding_.exchange(false)) {
      auto park = [self](async::Completion<void> done) {
        const std::lock_guard lock(self->mutex_);
        self->waiting_.emplace(std::move(done));
      };
      co_await async::callback<void>(std::move(park));
    }
    Answer answer = Answer::done;
    {
      const std::lock_guard lock(self->mutex_);
      if (!self->answers_.empty()) {
        answer = self->answers_.front();
        self->answers_.pop_front();
      }
    }
    --self->running_;
    if (answer == Answer::fails) throw std::runtime_error("the sync failed");
    co_return answer == Answer::more;
  }

  std::mutex mutex_;
  std::deque<Answer> answers_;
  std::optional<async::Completion<void>> waiting_;
  std::atomic<bool> holding_{false};
  std::atomic<int> started_{0};
  std::atomic<int> running_{0};
  std::atomic<int> mostAtOnce_{0};
};

class BackgroundSyncScheduleTest : public ::testing::Test {
 protected:
  // Moves the clock once the loop sleeps, then waits for the runs that fall due.
  void advance(std::chrono::milliseconds by) {
    ASSERT_TRUE(timers.waitForPending(1));
    timers.advance(by);
  }
  void expectRunsAfter(std::chrono::milliseconds delay, int runsBefore) {
    advance(delay - 1ms);
    // The loop's sleep has not fallen due: it still waits, and nothing it would start is on the pool.
    EXPECT_EQ(timers.pending(), 1u);
    ASSERT_TRUE(waitUntilIdle(pool));
    EXPECT_EQ(runs.started(), runsBefore);
    timers.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return runs.started() == runsBefore + 1; })) << runs.started();
  }

  async::ManualTimerSource timers;
  ScriptedRuns runs;
  async::ThreadPool pool{2};
};

TEST_F(BackgroundSyncScheduleTest, RunsAnIntervalAfterTheLastRunOrAMinuteAfterOneThatWantsMore) {
  BackgroundSyncSchedule schedule(pool, timers);
  runs.answer({ScriptedRuns::Answer::more, ScriptedRuns::Answer::done, ScriptedRuns::Answer::fails});
  schedule.start(runs.run());
  schedule.start(runs.run());  // already running: changes nothing
  expectRunsAfter(15min, 0);   // answers more
  expectRunsAfter(60s, 1);     // answers done
  expectRunsAfter(15min, 2);   // fails: as done
  expectRunsAfter(15min, 3);
  // Once the last run has ended, one loop sleeps again: the second start made no other.
  ASSERT_TRUE(timers.waitForPending(1));
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(timers.pending(), 1u);
  EXPECT_EQ(runs.mostAtOnce(), 1);
}

TEST_F(BackgroundSyncScheduleTest, ALongRunIsNeverOverlappedAndTheNextWaitsFromItsEnd) {
  BackgroundSyncSchedule schedule(pool, timers);
  runs.hold();
  schedule.start(runs.run(), 10min);
  advance(10min);
  ASSERT_TRUE(waitUntil([&] { return runs.running() == 1 && runs.parked(); }));
  // The loop waits for its run, not on a timer: no time that passes can start another.
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(5h);
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(runs.started(), 1);
  EXPECT_EQ(timers.pending(), 0u);
  runs.release();
  expectRunsAfter(10min, 1);
  EXPECT_EQ(runs.mostAtOnce(), 1);
}

TEST_F(BackgroundSyncScheduleTest, StoppingOrDestroyingEndsTheSchedule) {
  {
    BackgroundSyncSchedule schedule(pool, timers);
    schedule.start(runs.run());
    ASSERT_TRUE(timers.waitForPending(1));
    schedule.stop();
    EXPECT_FALSE(schedule.isRunning());
    EXPECT_TRUE(waitUntil([&] { return timers.pending() == 0; }));
    // Started again, it counts from the new start.
    schedule.start(runs.run());
    expectRunsAfter(15min, 0);
  }
  EXPECT_TRUE(waitUntil([&] { return timers.pending() == 0; }));
  timers.advance(24h);
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(runs.started(), 1);

  // A run under way when the schedule stops is left to finish; nothing follows it.
  auto schedule = std::make_unique<BackgroundSyncSchedule>(pool, timers);
  runs.hold();
  schedule->start(runs.run());
  advance(15min);
  ASSERT_TRUE(waitUntil([&] { return runs.running() == 1 && runs.parked(); }));
  schedule.reset();
  runs.release();
  EXPECT_TRUE(waitUntil([&] { return runs.running() == 0; }));
  // The run's end reaches the stopped loop through the pool: once it is idle, the loop has ended
  // and set no new timer.
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(24h);
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(runs.started(), 2);
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace corvane::app::offline
