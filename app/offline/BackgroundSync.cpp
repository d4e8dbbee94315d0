/*
 * Runs the caller's steps and then flushes the offline queue; direct calls, the network trigger
 * and the schedule all end in the one coroutine `runHolding`. That coroutine owns a shared pointer
 * to the object, so a run can outlast the caller's last reference. The monitor's handler and the
 * schedule's closure keep weak pointers and start no work once the object is gone.
 */
#include "app/offline/BackgroundSync.h"

#include <exception>

#include "app/async/Cancellation.h"
#include "app/async/Run.h"
#include "app/offline/BackgroundSyncLog.h"
#include "app/offline/NetworkPathMonitor.h"

namespace corvane::app::offline {

namespace {

// Whether the running task has been cancelled, without throwing.
async::Task<bool> cancelled() {
  try {
    co_await async::checkCancellation();
  } catch (const async::CancelledError&) {
    co_return true;
  }
  co_return false;
}

}  // namespace

std::shared_ptr<BackgroundSync> BackgroundSync::make(std::shared_ptr<OfflineQueue> queue, std::string identifier,
                                                     std::vector<Step> preSteps, async::Executor& pool,
                                                     async::TimerSource& timers,
                                                     std::unique_ptr<PathMonitor> monitor) {
  if (!monitor) monitor = std::make_unique<NetworkPathMonitor>();
  // The constructor is private and `std::make_shared` cannot call it, hence the plain `new`. The
  // shared owner made here is what `shared_from_this` in `run` relies on.
  return std::shared_ptr<BackgroundSync>(new BackgroundSync(std::move(queue), std::move(identifier),
                                                            std::move(preSteps), pool, timers, std::move(monitor)));
}

BackgroundSync::BackgroundSync(std::shared_ptr<OfflineQueue> queue, std::string identifier,
                               std::vector<Step> preSteps, async::Executor& pool, async::TimerSource& timers,
                               std::unique_ptr<PathMonitor> monitor)
    : identifier_(std::move(identifier)),
      queue_(std::move(queue)),
      preSteps_(std::move(preSteps)),
      pool_(pool),
      monitor_(std::move(monitor)),
      schedule_(pool, timers) {}

// The monitor goes with the object: a report that comes later finds no handler.
BackgroundSync::~BackgroundSync() { monitor_->cancel(); }

async::Task<bool> BackgroundSync::run() { return runHolding(shared_from_this()); }

async::Task<bool> BackgroundSync::runHolding(std::shared_ptr<BackgroundSync> self) {
  bool any = false;
  for (const Step& step : self->preSteps_) {
    if (co_await cancelled()) co_return true;
    // A step that answers false stops nothing; one that fails counts as false.
    try {
      // The await stands on the left so that the step runs even when `any` is already true; `any
      // || co_await step()` would skip the steps after the first true.
      any = (co_await step()) || any;
    } catch (const async::CancelledError&) {
      co_return true;
    } catch (const std::exception& error) {
      qCWarning(lcBackgroundSync) << "a sync step failed:" << error.what();
    }
  }
  if (co_await cancelled()) co_return true;
  const FlushReport report = co_await self->queue_->flush();
  if (any) co_return true;
  // A flush stopped with 3 operations left answers true; one stopped with none left, or one that
  // was not stopped, answers false.
  co_return report.stoppedBy.has_value() && report.remaining > 0;
}

async::Task<void> BackgroundSync::runAndForget(std::shared_ptr<BackgroundSync> self) {
  (void)co_await runHolding(std::move(self));
}

void BackgroundSync::startConnectivityTrigger() {
  std::weak_ptr<BackgroundSync> weak = weak_from_this();
  // A shared pointer in the handler would form a cycle, since the object owns the monitor that
  // holds the handler, and the destructor would not run.
  monitor_->start([weak](bool satisfied) {
    const std::shared_ptr<BackgroundSync> self = weak.lock();
    if (!self || !self->gate_.report(satisfied)) return;
    async::Executor& pool = self->pool_;
    async::spawnDetached(pool, runAndForget(self));
  });
}

void BackgroundSync::stopConnectivityTrigger() { monitor_->cancel(); }

void BackgroundSync::startSchedule(std::chrono::milliseconds interval) {
  std::weak_ptr<BackgroundSync> weak = weak_from_this();
  schedule_.start(
      [weak]() -> async::Task<bool> {
        std::shared_ptr<BackgroundSync> self = weak.lock();
        if (!self) return []() -> async::Task<bool> { co_return false; }();
        // The pointer moves into the coroutine's parameter, so the object lives until this run
        // ends and not merely until the closure returns.
        return runHolding(std::move(self));
      },
      interval);
}

void BackgroundSync::stopSchedule() { schedule_.stop(); }

}  // namespace corvane::app::offline
