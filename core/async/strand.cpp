#include "async/strand.h"

#include <utility>

namespace corvane::async {

void Strand::start(std::coroutine_handle<> top) noexcept {
  top_ = top;
  parked_ = top;
  waiting_on_ = nullptr;
}

void Strand::park(std::coroutine_handle<> waiter, WaitPoint& on) noexcept {
  parked_ = waiter;
  waiting_on_ = &on;
}

void Strand::schedule(std::coroutine_handle<> next) noexcept {
  parked_ = next;
  waiting_on_ = nullptr;
}

bool Strand::advance() {
  // A loop rather than recursion: each step (a child started, a parent resumed, an event that was
  // ready by the time its coroutine parked) returns here before the next one runs.
  while (parked_) {
    if (waiting_on_ != nullptr && !waiting_on_->ready()) return false;
    waiting_on_ = nullptr;
    std::exchange(parked_, {}).resume();
  }
  return top_ && top_.done();
}

}  // namespace corvane::async
