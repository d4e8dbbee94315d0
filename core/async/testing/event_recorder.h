#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Test fake: a list of events in the order they happened, recorded from any thread, so a test can
// check the order in which operations, hosts and callbacks did their work.
namespace corvane::async::testing {

class EventRecorder {
 public:
  void record(std::string event);
  // A copy of everything recorded so far.
  [[nodiscard]] std::vector<std::string> events() const;
  // Everything recorded so far; the recorder starts empty again.
  std::vector<std::string> take();
  [[nodiscard]] size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace corvane::async::testing
