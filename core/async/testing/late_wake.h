#pragma once

#include <coroutine>

#include "async/strand.h"
#include "async/waker.h"

namespace corvane::async::testing {

// A wait point whose event happens just after the operation looked at it, as when a host completes
// on another thread at that moment: the wake reaches the root before the poll has parked its
// continuation. Ready at the second look.
class ArrivesRightAfterTheLook : private WaitPoint {
 public:
  using kit_awaitable = void;

  bool await_ready() const noexcept { return false; }
  template <class Promise>
  bool await_suspend(std::coroutine_handle<Promise> waiter) {
    waker_ = waiter.promise().strand->waker();
    waiter.promise().strand->park(waiter, *this);
    return true;
  }
  void await_resume() const noexcept {}

 private:
  bool ready() override {
    if (arrived_) return true;
    arrived_ = true;
    waker_.wake();
    return false;
  }

  Waker waker_;
  bool arrived_ = false;
};

}  // namespace corvane::async::testing
