/*
 * Passes ownership of an asynchronous lock between guards and queued requests. A request takes a
 * free lock at once or queues with its waker; a release grants the lock to the first in the queue
 * without ever marking it free. The inner mutex guards that state for short steps only, and wakers
 * are called after it is let go.
 */
#include "async/async_mutex.h"

#include <utility>

namespace corvane::async {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // Releases the lock held so far before taking over the other one, which would otherwise stay
    // locked for good.
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() noexcept {
  if (AsyncMutex* mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
}

AsyncMutex::Lock::~Lock() {
  Waker next;
  {
    std::lock_guard lock(mutex_->mutex_);
    if (state_ == State::Queued) {
      mutex_->queue_.erase(place_);
    } else if (state_ == State::Granted) {
      // The lock was granted but no guard was made, so it has to go on to the next waiter. In
      // state Taken the guard releases it instead.
      next = mutex_->hand_over_locked();
    }
  }
  next.wake();
}

bool AsyncMutex::Lock::await_ready() {
  std::lock_guard lock(mutex_->mutex_);
  if (mutex_->locked_ || !mutex_->queue_.empty()) return false;
  mutex_->locked_ = true;
  state_ = State::Granted;
  return true;
}

bool AsyncMutex::Lock::enqueue(Waker waker) {
  std::lock_guard lock(mutex_->mutex_);
  // The holder may have let go, on another thread, since await_ready looked.
  if (!mutex_->locked_ && mutex_->queue_.empty()) {
    mutex_->locked_ = true;
    state_ = State::Granted;
    return false;
  }
  // The waker is stored under the same lock that a release takes, so a release can't miss it.
  waker_ = std::move(waker);
  place_ = mutex_->queue_.insert(mutex_->queue_.end(), this);
  state_ = State::Queued;
  return true;
}

bool AsyncMutex::Lock::ready() {
  std::lock_guard lock(mutex_->mutex_);
  return state_ == State::Granted;
}

AsyncMutex::Guard AsyncMutex::Lock::await_resume() noexcept {
  std::lock_guard lock(mutex_->mutex_);
  // From here on the Guard owns the lock, and the request's destructor must leave it alone.
  state_ = State::Taken;
  return Guard(*mutex_);
}

bool AsyncMutex::locked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

size_t AsyncMutex::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void AsyncMutex::unlock() noexcept {
  Waker next;
  {
    std::lock_guard lock(mutex_);
    next = hand_over_locked();
  }
  next.wake();
}

Waker AsyncMutex::hand_over_locked() noexcept {
  if (queue_.empty()) {
    // An empty waker is returned, as there is no one to wake.
    locked_ = false;
    return {};
  }
  Lock* first = queue_.front();
  queue_.pop_front();
  // locked_ stays true during the handover, so a newcomer can't slip in before the waiter resumes.
  first->state_ = Lock::State::Granted;
  return std::exchange(first->waker_, {});
}

}  // namespace corvane::async
