#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"

namespace corvane::app::offline {

// Runs a sync again and again while the application runs: an interval after the last run ended,
// or 60 seconds after one that answered that more work is wanted. Runs never overlap; a run that
// fails counts as one that wants nothing more. `stop()` or destruction ends the schedule: no run
// starts after it (one already running is left to finish).
class BackgroundSyncSchedule {
 public:
  using Run = std::function<async::Task<bool>()>;
  static constexpr std::chrono::milliseconds standardInterval{std::chrono::minutes(15)};
  static constexpr std::chrono::milliseconds moreWorkDelay{std::chrono::seconds(60)};

  // The loop runs on `executor` and sleeps on `timers`; both must outlive the schedule's last run.
  BackgroundSyncSchedule(async::Executor& executor, async::TimerSource& timers);
  ~BackgroundSyncSchedule();
  BackgroundSyncSchedule(const BackgroundSyncSchedule&) = delete;
  BackgroundSyncSchedule& operator=(const BackgroundSyncSchedule&) = delete;

  // Starts the loop; while it runs, another start changes nothing.
  void start(Run run, std::chrono::milliseconds interval = standardInterval);
  void stop();
  bool isRunning() const;

 private:
  struct Loop;
  async::Executor& executor_;
  async::TimerSource& timers_;
  std::shared_ptr<Loop> loop_;
};

}  // namespace corvane::app::offline
