#pragma once
// One opening of the model's session, from its start to its reset, sign-out, the next opening or
// the model's end. Tasks begun in it hold it across their waits: `guard` resumes them only while it
// is current, and otherwise ends them with async::CancelledError, which shows nothing. A feature
// object that awaits through its scope can use itself after each wait: a current scope means the
// model, and with it every feature object, is still there.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/model/EventSink.h"
#include "app/model/Failure.h"

namespace corvane::app::model {

class Notices;

class SessionScope : public std::enable_shared_from_this<SessionScope> {
 public:
  // A child of `parent` (the model's background work): it ends with it.
  SessionScope(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation, const async::CancellationToken& parent,
               Notices& notices);
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

  std::uint64_t generation() const noexcept { return generation_; }
  // Not ended, and its owner (the model, or a test's stand-in) is still there.
  bool current() const noexcept;
  // Cancelled when the scope ends: timed waits and detached tasks of this session take it.
  async::CancellationToken token() const noexcept { return source_.token(); }
  void end() const { source_.cancel(); }

  // Throws async::CancelledError unless the scope is current.
  void check() const;

  // Awaits `task`, then resumes the caller with its answer only while the scope is current; a task
  // that failed after the scope ended ends as cancelled too.
  template <class T>
  async::Task<T> guard(async::Task<T> task) const {
    return guarded<T>(shared_from_this(), std::move(task));
  }

  // Starts `task` on `executor` later, on its own, with `token`; it does not begin if the scope
  // ended first. A feature object's task holds the object itself from its first step, so one posted
  // while the model goes must not begin at all.
  void spawn(async::Executor& executor, async::Task<void> task, async::CancellationToken token) const;

  // The one way a failure reaches the banner: shown while the scope is current, unless it is a
  // cancellation.
  void show(const Failure& failure) const;

 private:
  template <class T>
  static async::Task<T> guarded(std::shared_ptr<const SessionScope> scope, async::Task<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
      try {
        co_await std::move(task);
      } catch (...) {
        failure = std::current_exception();
      }
      scope->check();
      if (failure) std::rethrow_exception(failure);
    } else {
      std::optional<T> value;
      try {
        value.emplace(co_await std::move(task));
      } catch (...) {
        failure = std::current_exception();
      }
      scope->check();
      if (failure) std::rethrow_exception(failure);
      co_return std::move(*value);
    }
  }

  std::weak_ptr<ModelAnchor> anchor_;
  std::uint64_t generation_;
  async::CancellationSource source_;
  Notices* notices_;
};

// The outcome of `work` as an Outcome: its value, or the failure it threw (a cancellation as
// Failure::cancelled()).
template <class T>
async::Task<Outcome<T>> asOutcome(async::Task<T> work) {
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(work);
      co_return Outcome<T>{};
    } catch (...) {
      failure = std::current_exception();
    }
  } else {
    try {
      co_return Outcome<T>(co_await std::move(work));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  co_return std::unexpected(Failure::of(failure));
}

}  // namespace corvane::app::model
