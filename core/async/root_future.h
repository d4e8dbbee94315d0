#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "async/future_error.h"
#include "async/strand.h"
#include "async/task.h"
#include "async/waker.h"

// A root future is an operation that a host drives by polling, the form in which an asynchronous
// core operation crosses the boundary.
//
//   created --poll--> waiting --wake--> (poll again) ... --> finished --complete--> completed
//   cancel or free at any point: every later poll is answered ready at once
//
// Each poll runs the operation on the polling thread, under the operation's lock, until it waits
// again or finishes, and then answers the poll's continuation exactly once: kPollReady at once when
// it finished (or was cancelled), kPollMaybeReady at once when something woke it during the poll,
// otherwise later, from the thread whose completion wakes it. The host polls again only after that
// answer. Two polls of one future never run the operation at the same time: the operation lock
// makes a second one wait. Continuations are always called with no lock of the future held.
namespace corvane::async {

namespace detail {

// An escaped failure as a FutureError: with what() of a standard exception, without text for
// anything else.
FutureError escaped_failure(const std::exception_ptr& failure);

// The record behind a root future: the continuation slot (shared with every waker of the
// operation) and, under the operation lock, the operation or its outcome.
class FutureCore {
 public:
  FutureCore();
  FutureCore(const FutureCore&) = delete;
  FutureCore& operator=(const FutureCore&) = delete;
  virtual ~FutureCore();

  void poll(Continuation continuation, uint64_t data);
  void cancel();
  // Cancels, then drops the operation (destroying its frames) and any outcome not taken.
  void release() noexcept;

 protected:
  // Under the operation lock: runs the operation; true when it has finished or is gone.
  virtual bool run_locked() = 0;
  virtual void drop_locked() noexcept = 0;

  std::mutex operation_mutex_;
  std::shared_ptr<ContinuationSlot> slot_;
};

template <class T>
class FutureRecord final : public FutureCore {
 public:
  explicit FutureRecord(Task<T> task) : strand_(Waker(slot_)), task_(std::move(task)) {
    if (TaskAccess::empty(*task_)) {
      task_.reset();
      outcome_.emplace(std::unexpected(FutureError::failed("made from a moved-from task")));
      return;
    }
    TaskAccess::start(*task_, strand_);
  }

  std::expected<T, FutureError> complete() {
    std::unique_lock lock(operation_mutex_);
    if (outcome_) {
      std::expected<T, FutureError> outcome = std::move(*outcome_);
      outcome_.reset();
      return outcome;
    }
    // Completed before it finished (a host that broke the protocol): drop the operation and
    // answer a parked continuation, so nothing waits for a wake that can no longer come.
    task_.reset();
    lock.unlock();
    slot_->cancel();
    return std::unexpected(FutureError::no_result());
  }

 private:
  bool run_locked() override {
    if (!task_) return true;
    try {
      if (!strand_.advance()) return false;
      if constexpr (std::is_void_v<T>) {
        TaskAccess::finish(*task_);
        outcome_.emplace();
      } else {
        outcome_.emplace(TaskAccess::finish(*task_));
      }
    } catch (...) {
      outcome_.emplace(std::unexpected(escaped_failure(std::current_exception())));
    }
    task_.reset();  // the operation is never run again
    return true;
  }

  void drop_locked() noexcept override {
    task_.reset();
    outcome_.reset();
  }

  Strand strand_;
  std::optional<Task<T>> task_;
  std::optional<std::expected<T, FutureError>> outcome_;
};

}  // namespace detail

// The part of a root future that does not depend on its result type.
//
// Thread rules: poll, cancel and complete may be called from different threads, and a completion
// may wake the operation from any thread. The handle itself is an ordinary object: it is not
// destroyed or moved while another thread is inside one of its methods.
class FutureBase {
 public:
  FutureBase(const FutureBase&) = delete;
  FutureBase& operator=(const FutureBase&) = delete;

  // Runs the operation on this thread until it waits again or finishes and answers `continuation`
  // (with `data`) exactly once, as described at the top of this file. The continuation is called
  // with no lock held, but may run inside this poll or inside another thread's completion: it
  // should hand the news on (queue the next poll) rather than do the work itself. A moved-from
  // future answers ready.
  void poll(Continuation continuation, uint64_t data);

  // Every later poll is answered ready at once; a parked continuation is answered ready now. The
  // operation stays as it is until it is completed or freed: its outcome, if it had already
  // finished, can still be completed.
  void cancel();

 protected:
  explicit FutureBase(std::shared_ptr<detail::FutureCore> core) noexcept : core_(std::move(core)) {}
  FutureBase(FutureBase&& other) noexcept = default;
  FutureBase& operator=(FutureBase&& other) noexcept;
  // Freeing: cancels and destroys the operation's frames. What it waited for is deregistered, so a
  // host completion that comes later only finds a closed channel.
  ~FutureBase();

  std::shared_ptr<detail::FutureCore> core_;
};

// A task turned into an operation that a host polls. Creating it runs nothing.
template <class T>
class RootFuture : public FutureBase {
 public:
  explicit RootFuture(Task<T> task) : FutureBase(std::make_shared<detail::FutureRecord<T>>(std::move(task))) {}

  // The outcome, taken once, after a poll was answered ready: the task's result, or
  // FutureError::failed when a failure escaped it. FutureError::no_result when there is nothing to
  // take (cancelled before it finished, completed already); completing an operation that has not
  // finished drops it.
  std::expected<T, FutureError> complete() {
    if (!core_) return std::unexpected(FutureError::no_result());
    return static_cast<detail::FutureRecord<T>&>(*core_).complete();
  }
};

}  // namespace corvane::async
