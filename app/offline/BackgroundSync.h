#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/offline/BackgroundSyncSchedule.h"
#include "app/offline/OfflineQueue.h"
#include "app/offline/PathMonitor.h"

namespace corvane::app::offline {

// Flushes an offline queue after running the caller's steps: when the network path returns (from
// unsatisfied to satisfied), on a schedule while the application runs, or when asked (`run`).
// Holds the queue and the steps for its whole life; the monitor's handler and the schedule hold
// it weakly, each run they start holds it until that run ends.
class BackgroundSync : public std::enable_shared_from_this<BackgroundSync> {
 public:
  using Step = std::function<async::Task<bool>()>;

  // Starts nothing. `monitor` defaults to the network path monitor; runs that the trigger starts
  // go to `pool`, and the schedule sleeps on `timers` (both must outlive the object's last run).
  static std::shared_ptr<BackgroundSync> make(std::shared_ptr<OfflineQueue> queue, std::string identifier,
                                              std::vector<Step> preSteps, async::Executor& pool,
                                              async::TimerSource& timers, std::unique_ptr<PathMonitor> monitor = {});
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  const std::string& identifier() const noexcept { return identifier_; }

  // Runs every step in order, then the queue's flush. True when a step answered true, when the
  // running task was cancelled before the flush (nothing more runs then), or when the flush
  // stopped early with operations left; false otherwise.
  async::Task<bool> run();

  // Watches the network path: each return of it starts one run on the pool. Starting again keeps
  // the same monitor; stopping leaves the last state seen.
  void startConnectivityTrigger();
  void stopConnectivityTrigger();

  // Runs an interval after the last run ended (a minute after one that answered true), until
  // stopped or destroyed; scheduled runs never overlap.
  void startSchedule(std::chrono::milliseconds interval = BackgroundSyncSchedule::standardInterval);
  void stopSchedule();

 private:
  BackgroundSync(std::shared_ptr<OfflineQueue> queue, std::string identifier, std::vector<Step> preSteps,
                 async::Executor& pool, async::TimerSource& timers, std::unique_ptr<PathMonitor> monitor);
  static async::Task<bool> runHolding(std::shared_ptr<BackgroundSync> self);
  static async::Task<void> runAndForget(std::shared_ptr<BackgroundSync> self);

  std::string identifier_;
  std::shared_ptr<OfflineQueue> queue_;
  std::vector<Step> preSteps_;
  async::Executor& pool_;
  std::unique_ptr<PathMonitor> monitor_;
  PathChangeGate gate_;
  BackgroundSyncSchedule schedule_;
};

}  // namespace corvane::app::offline
