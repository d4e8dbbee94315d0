#pragma once
// Opening the session again after the service could not be reached: which failures are waited out,
// how long each wait lasts, what the opening screen shows meanwhile, and the wait itself, which the
// person can cut short ("Try now").
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/model/Failure.h"

namespace corvane::app::model {

// The opening's state while it waits to try again.
struct OpeningRetry {
  // The last failure's sentence.
  std::string sentence;
  // Attempts that failed so far.
  int failures = 0;
  // When the next attempt starts, on the monotonic clock: the countdown shown is a wait, not a time.
  kit::MonotonicInstant nextAttempt;
  // The next attempt is under way.
  bool attempting = false;
  bool operator==(const OpeningRetry&) const = default;
};

// A failure the opening waits out while the sign-in holds: no answer came (offline, timed out, the
// service down), or the service answered that it is unwell (5xx).
bool retriesOpening(const Failure& failure);

// A failure a refresh of the open session waits out: those of the opening, and the service asking
// to come back later (429).
bool retriesRefresh(const Failure& failure);

// The wait after `failures` failed attempts: 1 s, then doubling, at most 30 s.
std::chrono::milliseconds openingRetryDelay(int failures);

// One wait at a time before the next attempt; `wake` ends the one under way at once.
class RetryWait {
 public:
  // Resumes after `delay`, or as soon as `wake` is called; throws async::CancelledError as soon as
  // `token` is cancelled. `self` is held until the wait ends.
  static async::Task<void> wait(std::shared_ptr<RetryWait> self, std::shared_ptr<async::TimerSource> timers,
                                std::chrono::milliseconds delay, async::CancellationToken token);
  // Nothing when no wait is under way.
  void wake();

 private:
  std::mutex mutex_;
  std::optional<async::Completion<void>> waiting_;
};

}  // namespace corvane::app::model
