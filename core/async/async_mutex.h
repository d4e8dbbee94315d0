#pragma once

#include <coroutine>
#include <cstddef>
#include <list>
#include <mutex>
#include <utility>

#include "async/strand.h"
#include "async/waker.h"

// An asynchronous mutex: a kit coroutine awaits the lock and holds it, as an owned guard, across
// further awaits, while other operations (on any threads) queue behind it instead of blocking a
// thread. Waiters get the lock in the order they asked for it; releasing hands it straight to the
// first waiter, so a newcomer cannot overtake the queue. A waiter that is dropped (its operation
// freed, or it lost a select) leaves the queue, or passes the lock on if it had just been handed it.
//
//   AsyncMutex::Guard guard = co_await room_lock.lock();
//   ... awaits, with the room to itself ...
//
// The mutex must outlive every guard and every waiter.
namespace corvane::async {

class AsyncMutex {
 public:
  // Ownership of the lock; releases it when destroyed or on unlock().
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    // Releases early; does nothing the second time.
    void unlock() noexcept;
    [[nodiscard]] bool owns_lock() const noexcept { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex& mutex) noexcept : mutex_(&mutex) {}
    AsyncMutex* mutex_;
  };

  // One request for the lock; awaited once, gives a Guard.
  class [[nodiscard]] Lock : private WaitPoint {
   public:
    using kit_awaitable = void;

    explicit Lock(AsyncMutex& mutex) noexcept : mutex_(&mutex) {}
    // Only before it is awaited; a queued request stays where it is.
    Lock(Lock&& other) noexcept : mutex_(other.mutex_) {}
    Lock& operator=(Lock&&) = delete;
    // Leaves the queue, or passes on a lock it was handed but never took.
    ~Lock() override;

    bool await_ready();
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiter) {
      Strand& strand = *waiter.promise().strand;
      if (!enqueue(strand.waker())) return false;
      strand.park(waiter, *this);
      return true;
    }
    Guard await_resume() noexcept;

   private:
    friend class AsyncMutex;
    enum class State { Idle, Queued, Granted, Taken };

    bool ready() override;
    // Takes the lock if it is free and no one queues; otherwise joins the queue. True when queued.
    bool enqueue(Waker waker);

    AsyncMutex* mutex_;
    State state_ = State::Idle;  // guarded by the mutex's lock once queued
    Waker waker_;
    std::list<Lock*>::iterator place_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // The request to await: `co_await mutex.lock()`.
  Lock lock() noexcept { return Lock(*this); }

  // Whether someone holds the lock (or is being handed it) right now; for tests and diagnostics.
  [[nodiscard]] bool locked() const;
  // How many requests wait in the queue right now; for tests and diagnostics.
  [[nodiscard]] size_t waiting() const;

 private:
  void unlock() noexcept;
  // With mutex_ held: gives the lock to the first waiter, or frees it. The waker to call once the
  // lock is let go.
  Waker hand_over_locked() noexcept;

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::list<Lock*> queue_;  // in arrival order
};

}  // namespace corvane::async
