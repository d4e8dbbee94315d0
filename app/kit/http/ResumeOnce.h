#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "app/async/Callback.h"

namespace corvane::app::kit {

// Lets several completion paths race while the waiting sign-in resumes exactly once: the first
// call takes the continuation out under the lock and resumes it outside; later calls do nothing.
class ResumeOnce {
 public:
  explicit ResumeOnce(async::Completion<std::string> continuation) : continuation_(std::move(continuation)) {}

  bool resume(std::string url) {
    auto taken = take();
    return taken && taken->resolve(std::move(url));
  }
  bool fail(std::exception_ptr error) {
    auto taken = take();
    return taken && taken->fail(std::move(error));
  }

 private:
  std::optional<async::Completion<std::string>> take() {
    std::lock_guard lock(mutex_);
    auto taken = std::move(continuation_);
    continuation_.reset();
    return taken;
  }

  std::mutex mutex_;
  std::optional<async::Completion<std::string>> continuation_;
};

}  // namespace corvane::app::kit
