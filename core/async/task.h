#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "async/strand.h"

// Task<T>: a lazy coroutine that delivers one T (for operations, a std::expected of their value and
// error). Nothing runs until the task is awaited by another kit coroutine or driven by a root
// future. The child's frame is destroyed as soon as its result has been taken.
//
// Control passes from parent to child and back through the strand's loop (a trampoline) rather than
// by symmetric transfer: long chains of steps that complete at once, as with a test host that
// answers synchronously, keep the stack flat whatever the compiler does. (GCC 12 makes symmetric
// transfer a tail call only at -O2 without sanitizers; at -O0, -O1 or under AddressSanitizer each
// step would nest on the stack.)
//
// Kit coroutines only await the kit's awaitables (tasks, one-shot receivers, host operations,
// select, lock requests): anything else could suspend without parking on the strand and would
// never be resumed, so it does not compile.
//
// Write coroutines as free functions or static members whose parameters are values: the frame
// outlives the caller's statement, so references and lambda captures would dangle.
//
// WARNING: GCC 12 destroys twice a temporary made by aggregate initialisation (a braced aggregate,
// a lambda with captures) when it sits in a full expression that contains co_await, which breaks
// reference counts and frees memory twice. Make such values named locals first:
//   auto start = [state](Sender<T> done) { ... };
//   auto result = co_await host_operation<T>(std::move(start));
namespace corvane::async {

template <class T>
class Task;

// Marks the types that park on a strand when they wait; see each type.
template <class A>
concept KitAwaitable = requires {
  typename std::remove_cvref_t<A>::kit_awaitable;
};

namespace detail {

// The parts of a kit promise that do not depend on the result type.
class PromiseBase {
 public:
  std::suspend_always initial_suspend() noexcept { return {}; }

  // Hands control back to the awaiting coroutine through the strand; a strand's top just stops.
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> done) noexcept {
      PromiseBase& promise = done.promise();
      if (promise.continuation) promise.strand->schedule(promise.continuation);
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  // A failure escaping the body is kept and thrown again to whoever takes the result.
  void unhandled_exception() noexcept { failure = std::current_exception(); }

  template <class A>
  A&& await_transform(A&& awaitable) noexcept {
    static_assert(KitAwaitable<A>, "kit coroutines await only the kit's awaitables, which park on the strand");
    return std::forward<A>(awaitable);
  }

  Strand* strand = nullptr;              // set before the coroutine first runs
  std::coroutine_handle<> continuation;  // the awaiting coroutine; empty for a strand's top
  std::exception_ptr failure;
};

template <class T>
class Promise : public PromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  void return_value(T&& value) { result.emplace(std::move(value)); }
  void return_value(const T& value) { result.emplace(value); }

  // The result, or the kept failure thrown again.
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

struct TaskAccess;

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
  static_assert(std::is_void_v<T> || std::is_object_v<T>, "a task delivers a value or nothing");

 public:
  using promise_type = detail::Promise<T>;
  using kit_awaitable = void;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Destroying a task that has not finished destroys its frames, and with them whatever they wait
  // for: that is how an operation is cancelled.
  ~Task() { reset(); }

  // `co_await std::move(task)`: runs the task and gives its result, or throws its failure.
  auto operator co_await() && noexcept { return Awaiter{this}; }

 private:
  friend class detail::Promise<T>;
  friend struct detail::TaskAccess;

  explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}

  void reset() noexcept {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

  // Takes the result (or throws the failure) and destroys the finished frame.
  T finish() {
    struct DestroyAfter {
      Task* task;
      ~DestroyAfter() { task->reset(); }
    } destroy_after{this};
    return handle_.promise().take();
  }

  struct Awaiter {
    Task* task;

    bool await_ready() const {
      if (!task->handle_) throw std::logic_error("awaited a task that was moved from");
      return false;
    }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> parent) noexcept {
      auto& child = task->handle_.promise();
      child.strand = parent.promise().strand;
      child.continuation = parent;
      child.strand->schedule(task->handle_);
    }
    T await_resume() { return task->finish(); }
  };

  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// For the drivers of a task (root futures, select): start it on a strand and take its result.
struct TaskAccess {
  template <class T>
  static bool empty(const Task<T>& task) noexcept {
    return !task.handle_;
  }
  template <class T>
  static void start(Task<T>& task, Strand& strand) noexcept {
    task.handle_.promise().strand = &strand;
    strand.start(task.handle_);
  }
  // Only after the strand reported the task finished.
  template <class T>
  static T finish(Task<T>& task) {
    return task.finish();
  }
};

}  // namespace detail

}  // namespace corvane::async
