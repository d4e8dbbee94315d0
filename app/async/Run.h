#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/async/Task.h"

// Starting tasks from outside a task: detached on an executor, with a callback for the result, or
// blocking a thread that is not one of the executor's until the result is there.
namespace corvane::app::async {

namespace detail {

// A self-owning frame that drives one task and hands its outcome to `finish`; it starts with a job
// on the executor and destroys itself at its end.
struct Driver {
  struct promise_type : PromiseBase {
    Driver get_return_object() noexcept { return Driver{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }  // drive() catches everything
  };
  std::coroutine_handle<promise_type> handle;
};

template <class T>
Driver drive(Task<T> task, std::function<void(Outcome<T>)> finish) {
  Outcome<T> outcome;
  try {
    // The task's frames go before `finish` runs, with whatever references to the failure they
    // hold: the thread that takes the outcome then holds the last one.
    Task<T> running = std::move(task);
    if constexpr (std::is_void_v<T>) {
      co_await std::move(running);
      outcome.value.emplace(true);
    } else {
      outcome.value.emplace(co_await std::move(running));
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  finish(std::move(outcome));
}

}  // namespace detail

// Starts `task` on `executor` with `token` and calls `finish` with its value or failure, on the
// executor, when it ends.
template <class T>
void start(Executor& executor, Task<T> task, std::function<void(detail::Outcome<T>)> finish,
           CancellationToken token = {}) {
  auto driver = detail::drive<T>(std::move(task), std::move(finish));
  auto& promise = driver.handle.promise();
  promise.executor = &executor;
  promise.token = std::move(token);
  auto handle = driver.handle;
  executor.post([handle] { handle.resume(); });
}

// Runs `work` on `executor` (a serial executor an object keeps its state on) with the caller's
// cancellation, and resumes the caller on its own executor with the outcome. `keepAlive` holds
// whatever owns `executor` until the work has ended, and no longer: it is released before the
// caller is answered, so a caller that then drops its own reference destroys the owner there and
// then (an object that closes a file in its destructor has closed it).
template <class T>
Task<T> runOn(Executor& executor, Task<T> work, std::shared_ptr<const void> keepAlive = {}) {
  CancellationToken token = co_await currentCancellation();
  auto enter = [&executor, keepAlive = std::move(keepAlive), work = std::move(work),
                token](Completion<T> done) mutable {
    auto finish = [done, keepAlive = std::move(keepAlive)](detail::Outcome<T> outcome) mutable {
      keepAlive.reset();
      if (outcome.failure) {
        done.fail(outcome.failure);
      } else if constexpr (std::is_void_v<T>) {
        done.resolve();
      } else {
        done.resolve(std::move(*outcome.value));
      }
    };
    start<T>(executor, std::move(work), std::move(finish), token);
  };
  co_return co_await callback<T>(std::move(enter));
}

// Starts `task` on `executor` and forgets it. A failure escaping it is printed to the standard
// error stream as one line.
void spawnDetached(Executor& executor, Task<void> task, CancellationToken token = {});

// Runs `task` on `executor` and blocks the calling thread until it ends: gives its value or throws
// its failure. Never call it on a thread that the executor needs to run the task (deadlock).
template <class T>
T blockOn(Executor& executor, Task<T> task, CancellationToken token = {}) {
  // A mutex rather than std::promise: the outcome is moved out under the lock, so its failure is
  // released on this thread, and every hand-off is one ThreadSanitizer can see.
  struct Waiter {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<detail::Outcome<T>> outcome;
  };
  auto waiter = std::make_shared<Waiter>();
  auto finish = [waiter](detail::Outcome<T> outcome) {
    std::lock_guard lock(waiter->mutex);
    waiter->outcome.emplace(std::move(outcome));
    waiter->ready.notify_one();
  };
  start<T>(executor, std::move(task), std::move(finish), std::move(token));
  detail::Outcome<T> outcome;
  {
    std::unique_lock lock(waiter->mutex);
    waiter->ready.wait(lock, [&] { return waiter->outcome.has_value(); });
    outcome = std::move(*waiter->outcome);
    waiter->outcome.reset();
  }
  if (outcome.failure) std::rethrow_exception(std::move(outcome.failure));
  if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

}  // namespace corvane::app::async
