#pragma once

#include <coroutine>

#include "async/waker.h"

// A strand runs one chain of coroutines (a task and the tasks it awaits) on the polling thread.
// A coroutine that has to wait parks on its strand together with the thing it waits for; each poll
// asks that thing whether it is ready and, if so, resumes the coroutine, which runs until it parks
// again or the chain finishes. Passing control between a parent and its child also goes through the
// strand's loop, so the stack stays flat however long the chain. A root operation has one strand; select runs each
// branch on a strand of its own inside its parent's.
namespace corvane::async {

// Something a parked coroutine waits for: a one-shot receiver, a lock request, a select.
class WaitPoint {
 public:
  virtual ~WaitPoint() = default;

  // Called on the polling thread, during a poll: whether the awaited event has happened, so that the
  // parked coroutine can be resumed.
  virtual bool ready() = 0;
};

// Not thread-safe: a strand is only touched by the poll that runs it (under the operation's lock).
class Strand {
 public:
  // `waker` wakes the root operation that this strand belongs to.
  explicit Strand(Waker waker) noexcept : waker_(std::move(waker)) {}
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  // What wait points register, so that an event from any thread wakes the root.
  [[nodiscard]] const Waker& waker() const noexcept { return waker_; }

  // Takes the top coroutine of the chain, not yet started; the first advance() starts it.
  void start(std::coroutine_handle<> top) noexcept;

  // Called by a wait point from inside its await_suspend: `waiter` waits for `on`.
  void park(std::coroutine_handle<> waiter, WaitPoint& on) noexcept;

  // Called by a task from inside await_suspend: `next` runs as soon as the current coroutine has
  // suspended (a child that is awaited, or the parent of a child that finished).
  void schedule(std::coroutine_handle<> next) noexcept;

  // Resumes the chain as long as what it waits for is ready. True when the top coroutine has
  // finished, false while it waits. Exceptions thrown by a wait point's ready() pass through.
  bool advance();

 private:
  Waker waker_;
  std::coroutine_handle<> top_;
  std::coroutine_handle<> parked_;
  WaitPoint* waiting_on_ = nullptr;  // null with parked_ set: runnable now
};

}  // namespace corvane::async
