#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/kit/http/TransportError.h"

namespace corvane::app::kit {

namespace detail {

inline async::Task<void> failAfter(async::TimerSource* timers, std::chrono::milliseconds delay, std::string message) {
  co_await async::sleep(*timers, delay);
  throw TransportError(true, std::move(message));
}

// Runs the operation and the deadline side by side on the awaiting task's executor; the first to
// end answers, and both are then cancelled (the one that ended is not affected).
template <class T>
struct Race {
  async::Task<T> operation;
  async::Task<void> deadline;
  async::Executor* executor;
  std::shared_ptr<async::CancellationSource> children;

  void operator()(async::Completion<T> done) {
    auto shared = children;
    auto settle = [done, shared](async::detail::Outcome<T> outcome) {
      if (outcome.failure) {
        done.fail(outcome.failure);
      } else if constexpr (std::is_void_v<T>) {
        done.resolve();
      } else {
        done.resolve(std::move(*outcome.value));
      }
      shared->cancel();
    };
    auto expire = [done, shared](async::detail::Outcome<void> outcome) {
      if (outcome.failure) done.fail(outcome.failure);  // the deadline, or cancelled after the end
      shared->cancel();
    };
    async::start<T>(*executor, std::move(operation), settle, shared->token());
    async::start<void>(*executor, std::move(deadline), expire, shared->token());
  }
};

template <class T>
async::Task<T> raceDeadline(async::Task<T> operation, async::TimerSource* timers, std::chrono::milliseconds delay,
                            std::string message) {
  async::Executor& executor = co_await async::currentExecutor();
  const async::CancellationToken parent = co_await async::currentCancellation();
  auto race = Race<T>{std::move(operation), failAfter(timers, delay, std::move(message)), &executor,
                      std::make_shared<async::CancellationSource>(parent)};
  co_return co_await async::callback<T>(std::move(race));
}

}  // namespace detail

// Gives what `operation` gives, or fails with TransportError (`isTimeout` true, "Timed out after
// N s" with N the whole seconds) once `seconds` have passed on `timers`; the operation's own
// failures pass through unchanged. Whichever ends first, the other is cancelled: the operation
// must stop at cancellation (sleeps and sends do). Throws std::invalid_argument at once for a
// number of seconds that is negative, not finite or too large to count in milliseconds.
template <class T>
async::Task<T> withTimeout(double seconds, async::Task<T> operation, async::TimerSource& timers) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 9.2e15) {
    throw std::invalid_argument("a deadline is a finite number of seconds, not negative");
  }
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
  std::string message = "Timed out after " + std::to_string(static_cast<std::int64_t>(seconds)) + " s";
  return detail::raceDeadline<T>(std::move(operation), &timers, delay, std::move(message));
}

}  // namespace corvane::app::kit
