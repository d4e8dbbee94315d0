/*
 * Repeats a sync in a detached loop that sleeps, runs, and picks the next delay from the answer.
 * `start` creates a cancellation source and hands its token to the loop; `stop` cancels that
 * source and drops it, so a later `start` gets a fresh one. The loop works on its own parameters
 * and does not touch the schedule object, which may be gone while the loop winds down.
 */
#include "app/offline/BackgroundSyncSchedule.h"

#include <exception>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/Run.h"
#include "app/offline/BackgroundSyncLog.h"

namespace corvane::app::offline {

struct BackgroundSyncSchedule::Loop {
  async::CancellationSource stopping;
};

namespace {

// One run as a task of its own, so that stopping the schedule never cuts a run short: the awaiting
// loop is cancelled, the run goes on to its end.
async::Task<bool> uninterrupted(async::Executor* executor, BackgroundSyncSchedule::Run run) {
  auto begin = [executor, run = std::move(run)](async::Completion<bool> done) {
    async::start<bool>(*executor, run(), [done](async::detail::Outcome<bool> outcome) {
      if (outcome.failure) {
        done.fail(outcome.failure);
      } else {
        done.resolve(*outcome.value);
      }
    });
  };
  co_return co_await async::callback<bool>(std::move(begin));
}

async::Task<void> runLoop(BackgroundSyncSchedule::Run run, std::chrono::milliseconds interval, async::Executor* executor,
                          async::TimerSource* timers, async::CancellationToken stopped) {
  // The sleep comes first: with an interval of 15 minutes the first run starts 15 minutes after
  // `start`. If it answers true, the next starts 60 seconds after it ended.
  std::chrono::milliseconds delay = interval;
  while (!stopped.isCancelled()) {
    try {
      co_await async::sleep(*timers, delay);
    } catch (const async::CancelledError&) {
      co_return;
    }
    // Set anew in each round, so a run that fails is followed by the full interval.
    bool more = false;
    try {
      more = co_await uninterrupted(executor, run);
    } catch (const async::CancelledError&) {
      co_return;
    } catch (const std::exception& error) {
      qCWarning(lcBackgroundSync) << "a scheduled sync failed:" << error.what();
    }
    delay = more ? BackgroundSyncSchedule::moreWorkDelay : interval;
  }
}

}  // namespace

BackgroundSyncSchedule::BackgroundSyncSchedule(async::Executor& executor, async::TimerSource& timers)
    : executor_(executor), timers_(timers) {}

BackgroundSyncSchedule::~BackgroundSyncSchedule() { stop(); }

void BackgroundSyncSchedule::start(Run run, std::chrono::milliseconds interval) {
  if (loop_) return;
  loop_ = std::make_shared<Loop>();
  const async::CancellationToken token = loop_->stopping.token();
  // The token goes in twice: the loop tests it between rounds, and the spawned task carries it so
  // that cancelling also ends a sleep in progress.
  async::spawnDetached(executor_, runLoop(std::move(run), interval, &executor_, &timers_, token), token);
}

void BackgroundSyncSchedule::stop() {
  if (!loop_) return;
  loop_->stopping.cancel();
  loop_.reset();
}

bool BackgroundSyncSchedule::isRunning() const { return loop_ != nullptr; }

}  // namespace corvane::app::offline
