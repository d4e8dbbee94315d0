/*
 * Lets a test play the network backend: report() maps a reachability through pathSatisfied and
 * passes the result to the handler kept by start(), on the calling thread. An Unknown maps to no
 * value and reaches nobody.
 */
#pragma once

#include <QNetworkInformation>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/async/tests/TestSupport.h"
#include "app/offline/NetworkPathMonitor.h"
#include "app/offline/PathMonitor.h"

namespace corvane::app::offline::testing {

// A path monitor the test drives with the reachabilities a backend would report, mapped as the
// network monitor maps them.
class FakePathMonitor final : public PathMonitor {
 public:
  void start(Handler handler) override {
    const std::lock_guard lock(mutex_);
    ++starts_;
    // The first handler stays until cancel(); a second start() is counted but its handler is
    // dropped.
    if (!handler_) handler_ = std::move(handler);
  }
  void cancel() override {
    const std::lock_guard lock(mutex_);
    handler_ = nullptr;
  }
  void report(QNetworkInformation::Reachability reachability) {
    Handler handler;
    {
      const std::lock_guard lock(mutex_);
      // Copied so the call happens outside the lock: a handler that calls cancel() would otherwise
      // lock the same mutex twice.
      handler = handler_;
    }
    const auto satisfied = pathSatisfied(reachability);
    if (handler && satisfied) handler(*satisfied);
  }
  bool started() const {
    const std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
  }
  int starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  int starts_ = 0;
};

using async::testing::waitUntil;
using async::testing::waitUntilIdle;

}  // namespace corvane::app::offline::testing
