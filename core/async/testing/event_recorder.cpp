/*
 * Appends strings to a vector and gives them back as a copy or by emptying it, each under one
 * mutex, so no reader meets a half-written event.
 */
#include "async/testing/event_recorder.h"

#include <utility>

namespace corvane::async::testing {

void EventRecorder::record(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<std::string> EventRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventRecorder::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

size_t EventRecorder::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

}  // namespace corvane::async::testing
