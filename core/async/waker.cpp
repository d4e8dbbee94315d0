/*
 * Holds the continuation parked by a poll and answers it once, on a wake, a cancel or replacement
 * by a newer one. A wake that finds nobody parked is remembered for the next park(). Continuations
 * are called after the lock is released, so one that uses the slot again does not meet a held
 * lock.
 */
#include "async/waker.h"

#include <utility>

namespace corvane::async {

void ContinuationSlot::wake() {
  Continuation parked = nullptr;
  uint64_t data = 0;
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::Holding:
        parked = std::exchange(continuation_, nullptr);
        data = std::exchange(data_, 0);
        state_ = State::Empty;
        break;
      case State::Empty: state_ = State::Woken; break;
      // One remembered wake stands for many, and a cancelled slot stays cancelled.
      case State::Woken:
      case State::Cancelled: break;
    }
  }
  if (parked != nullptr) parked(data, kPollMaybeReady);
}

void ContinuationSlot::begin_poll() {
  std::lock_guard lock(mutex_);
  // The poll about to start looks afresh, so an earlier wake is no longer needed; a parked
  // continuation or a cancel is kept.
  if (state_ == State::Woken) state_ = State::Empty;
}

void ContinuationSlot::park(Continuation continuation, uint64_t data) {
  Continuation older = nullptr;
  uint64_t older_data = 0;
  // Negative means that the new continuation stays parked without an answer.
  int8_t answer = -1;
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::Woken:
        state_ = State::Empty;
        answer = kPollMaybeReady;
        break;
      case State::Cancelled: answer = kPollReady; break;
      case State::Holding:
        older = std::exchange(continuation_, continuation);
        older_data = std::exchange(data_, data);
        break;
      case State::Empty:
        continuation_ = continuation;
        data_ = data;
        state_ = State::Holding;
        break;
    }
  }
  if (older != nullptr) older(older_data, kPollReady);
  if (answer >= 0) continuation(data, answer);
}

void ContinuationSlot::cancel() {
  Continuation parked = nullptr;
  uint64_t data = 0;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Holding) {
      parked = std::exchange(continuation_, nullptr);
      data = std::exchange(data_, 0);
    }
    state_ = State::Cancelled;
  }
  if (parked != nullptr) parked(data, kPollReady);
}

bool ContinuationSlot::cancelled() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Cancelled;
}

}  // namespace corvane::async
