#pragma once

#include <string>
#include <utility>

#include "async/testing/event_recorder.h"

namespace corvane::async {

// Lives in a coroutine frame and records when that frame is destroyed.
class Probe {
 public:
  Probe(testing::EventRecorder* events, std::string name) : events_(events), name_(std::move(name)) {}
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { events_->record(name_ + " destroyed"); }

 private:
  testing::EventRecorder* events_;
  std::string name_;
};

}  // namespace corvane::async
