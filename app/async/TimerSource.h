#pragma once

#include <chrono>
#include <cstdint>

#include "app/async/Callback.h"
#include "app/async/Executor.h"

namespace corvane::app::async {

// Where sleeps get their timers: the Qt timer source in the application, a manual one in tests.
class TimerSource {
 public:
  using TimerId = std::uint64_t;

  virtual ~TimerSource() = default;
  // Calls `fire` once after `delay` (a negative delay counts as zero), on a thread of the source's
  // choosing. Never calls it inline.
  virtual TimerId schedule(std::chrono::milliseconds delay, Job fire) = 0;
  // Drops a timer that has not fired; an unknown or fired id is ignored.
  virtual void cancel(TimerId id) = 0;
};

namespace detail {
struct SleepStart {
  TimerSource* timers;
  std::chrono::milliseconds delay;
  void operator()(const Completion<void>& done) const {
    if (done.isCancelled()) {
      done.fail(CancelledError());
      return;
    }
    const auto id = timers->schedule(delay, [done] { done.resolve(); });
    TimerSource* source = timers;
    done.onCancel([source, id, done] {
      source->cancel(id);
      done.fail(CancelledError());
    });
  }
};
}  // namespace detail

// `co_await sleep(timers, delay)`: resumes on the task's executor after `delay`, or throws
// CancelledError as soon as the task is cancelled (at once when it already is). `timers` must
// outlive the sleep.
inline auto sleep(TimerSource& timers, std::chrono::milliseconds delay) {
  return callback<void>(detail::SleepStart{&timers, delay});
}

}  // namespace corvane::app::async
