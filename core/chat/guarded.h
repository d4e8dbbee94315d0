#pragma once

#include <mutex>
#include <type_traits>

#include "async/task.h"

namespace corvane::chat {

template <class T>
struct IsAsyncTask : std::false_type {};
template <class T>
struct IsAsyncTask<async::Task<T>> : std::true_type {};

// A value under a plain mutex, reached only through with(f): the lock is held for one call of a
// plain function and let go when it returns, and what f returns leaves as a value. A coroutine's
// task cannot come out of it, so the lock is never held across an await.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  auto with(F&& f) {
    static_assert(!IsAsyncTask<std::remove_cvref_t<std::invoke_result_t<F&, T&>>>::value,
                  "no lock across an await: with() takes a plain function");
    const std::lock_guard lock(mutex_);
    return f(value_);
  }
  template <class F>
  auto with(F&& f) const {
    static_assert(!IsAsyncTask<std::remove_cvref_t<std::invoke_result_t<F&, const T&>>>::value,
                  "no lock across an await: with() takes a plain function");
    const std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace corvane::chat
