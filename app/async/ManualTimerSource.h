#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

#include "app/async/TimerSource.h"

namespace corvane::app::async {

// A timer source whose time moves only when a test says so. Timers fire inside `advance`, on the
// calling thread, in order of their due time (then of scheduling).
class ManualTimerSource final : public TimerSource {
 public:
  TimerId schedule(std::chrono::milliseconds delay, Job fire) override;
  void cancel(TimerId id) override;

  // Moves time forward by `by`, firing every timer that falls due, each outside the lock (so a
  // fired job may schedule again; a new timer due within the step fires in it too).
  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds now() const;
  std::size_t pending() const;
  // Waits (in real time, at most `limit`) until at least `count` timers are pending: a test uses it
  // to know that a task on another thread has reached its sleep. The default bound only stops a
  // hang: on a loaded machine that thread can take seconds to get there.
  bool waitForPending(std::size_t count, std::chrono::milliseconds limit = std::chrono::minutes(5));

 private:
  using Key = std::pair<std::chrono::milliseconds, TimerId>;  // due time, then order of scheduling

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds now_{0};
  TimerId nextId_ = 1;
  std::map<Key, Job> timers_;
  std::map<TimerId, std::chrono::milliseconds> dueOf_;
};

}  // namespace corvane::app::async
