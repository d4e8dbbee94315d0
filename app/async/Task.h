#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/async/Executor.h"

// Task<T>: a lazy coroutine giving one T, or throwing. Nothing runs until the task is awaited by
// another task or started on an executor (app/async/Run.h). An awaited task runs on its parent's
// executor with its parent's cancellation token, and the awaiters of this layer resume the task on
// that executor, whichever thread completes what it waited for.
//
// Write coroutines as free functions or static members whose parameters are values: the frame
// outlives the caller's statement, so references and lambda captures would dangle.
//
// WARNING: GCC 12 destroys twice a temporary made by aggregate initialisation (a braced aggregate,
// a lambda with captures) when it sits in a full expression that contains co_await. Make such values
// named locals first:
//   auto start = [state](Completion<int> done) { ... };
//   int value = co_await callback<int>(std::move(start));
namespace corvane::app::async {

template <class T>
class Task;

namespace detail {

// What every promise of this layer carries; awaiters read the executor and the token from it.
class PromiseBase {
 public:
  std::suspend_always initial_suspend() noexcept { return {}; }

  // A child that finishes while its parent is still inside `await_suspend` (everything completed at
  // once) lets the parent go on by itself; otherwise the child resumes the parent here. Either way
  // the stack does not grow with a chain of tasks that complete at once.
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
      PromiseBase& promise = done.promise();
      if (promise.handoff.exchange(true, std::memory_order_acq_rel) && promise.continuation) {
        return promise.continuation;
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { failure = std::current_exception(); }

  Executor* executor = nullptr;  // where this task resumes after a wait
  CancellationToken token;
  std::coroutine_handle<> continuation;
  std::atomic<bool> handoff{false};  // set first by whichever of parent and child gets there first
  std::exception_ptr failure;
};

template <class T>
class Promise : public PromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  template <class U = T>
  void return_value(U&& value) {
    result.emplace(std::forward<U>(value));
  }
  T take() {
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
  std::optional<T> result;
};

template <>
class Promise<void> : public PromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (failure) std::rethrow_exception(failure);
  }
};

// The promise behind a handle, for the awaiters that need the executor and token.
template <class P>
PromiseBase& promiseOf(std::coroutine_handle<P> handle) {
  static_assert(std::is_base_of_v<PromiseBase, P>,
                "only this layer's tasks can await this (it needs the task's executor)");
  return handle.promise();
}

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
  static_assert(std::is_void_v<T> || std::is_object_v<T>, "a task gives a value or nothing");

 public:
  using promise_type = detail::Promise<T>;
  using value_type = T;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  // `co_await std::move(task)`: runs the task on the awaiting task's executor and gives its result,
  // or throws its failure.
  auto operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  friend class detail::Promise<T>;
  explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}

  struct Awaiter {
    std::coroutine_handle<promise_type> child;

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> parent) {
      detail::PromiseBase& from = detail::promiseOf(parent);
      auto& promise = child.promise();
      promise.executor = from.executor;
      promise.token = from.token;
      promise.continuation = parent;
      child.resume();
      // When the child got to its end first, it left the parent to us: go on without suspending.
      return !promise.handoff.exchange(true, std::memory_order_acq_rel);
    }
    T await_resume() { return child.promise().take(); }
  };

  std::coroutine_handle<promise_type> handle_;

  template <class U>
  friend std::coroutine_handle<detail::Promise<U>> releaseHandle(Task<U>& task) noexcept;
};

// Takes the frame out of a task, for the starters in Run.h.
template <class T>
std::coroutine_handle<detail::Promise<T>> releaseHandle(Task<T>& task) noexcept {
  return std::exchange(task.handle_, {});
}

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// Reads the awaiting task's token without suspending.
struct TokenAwaiter {
  CancellationToken token;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    token = promiseOf(handle).token;
    return false;
  }
  CancellationToken await_resume() { return std::move(token); }
};

// Reads the awaiting task's executor without suspending.
struct ExecutorAwaiter {
  Executor* executor = nullptr;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    executor = promiseOf(handle).executor;
    return false;
  }
  Executor& await_resume() const { return *executor; }
};

struct CheckAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    cancelled = promiseOf(handle).token.isCancelled();
    return false;
  }
  void await_resume() const {
    if (cancelled) throw CancelledError();
  }
  bool cancelled = false;
};
}  // namespace detail

// `co_await currentCancellation()`: the running task's cancellation token.
inline detail::TokenAwaiter currentCancellation() noexcept { return {}; }

// `co_await currentExecutor()`: the executor the running task resumes on.
inline detail::ExecutorAwaiter currentExecutor() noexcept { return {}; }

// `co_await checkCancellation()`: throws CancelledError when the running task was cancelled.
inline detail::CheckAwaiter checkCancellation() noexcept { return {}; }

}  // namespace corvane::app::async
