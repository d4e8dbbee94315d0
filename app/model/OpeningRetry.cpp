/*
 * Decides which failures are waited out and for how long, and runs the wait between attempts. The
 * timer, a cancellation and wake all end a wait through the same completion, which wake finds in
 * waiting_ under the mutex.
 */
#include "app/model/OpeningRetry.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane::app::model {

namespace {

constexpr int kLongestRetrySeconds = 30;

}  // namespace

bool retriesOpening(const Failure& failure) {
  if (failure.kind == Failure::Kind::transport) return true;
  return failure.status && *failure.status >= 500 && *failure.status <= 599;
}

// An empty status compares unequal to 429, so it needs no check first.
bool retriesRefresh(const Failure& failure) { return retriesOpening(failure) || failure.status == 429; }

std::chrono::milliseconds openingRetryDelay(int failures) {
  // 2^(failures - 1) seconds, counted without overflow.
  const int doublings = std::clamp(failures - 1, 0, 5);
  // The third failure gives 1 << 2 = 4 s; from the sixth on, 1 << 5 = 32 is cut to 30 s.
  return std::chrono::seconds(std::min(1 << doublings, kLongestRetrySeconds));
}

async::Task<void> RetryWait::wait(std::shared_ptr<RetryWait> self, std::shared_ptr<async::TimerSource> timers,
                                  std::chrono::milliseconds delay, async::CancellationToken token) {
  std::optional<async::TimerSource::TimerId> timer;
  async::CancelRegistration cancelled;
  std::exception_ptr failure;
  try {
    co_await async::callback<void>([&](async::Completion<void> done) {
      {
        std::lock_guard lock(self->mutex_);
        self->waiting_ = done;
      }
      timer = timers->schedule(delay, [done] { done.resolve(); });
      cancelled = token.onCancel([done] { done.fail(async::CancelledError()); });
    });
  } catch (...) {
    // Kept until the end so that a cancelled wait is cleaned up like any other.
    failure = std::current_exception();
  }
  // Whichever ended it, the other two are dropped.
  cancelled.reset();
  if (timer) timers->cancel(*timer);
  {
    std::lock_guard lock(self->mutex_);
    self->waiting_.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

void RetryWait::wake() {
  std::optional<async::Completion<void>> waiting;
  {
    std::lock_guard lock(mutex_);
    // Taken under the lock but resolved after it, because the resumed wait locks the same mutex.
    waiting = std::move(waiting_);
    waiting_.reset();
  }
  if (waiting) waiting->resolve();
}

}  // namespace corvane::app::model
