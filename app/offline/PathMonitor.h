#pragma once

#include <functional>
#include <mutex>

namespace corvane::app::offline {

// Watches whether the computer has a usable network path. `start` reports the current state, then
// each change, to `handler` (true: a path to the internet or the site is there); a second start
// while started changes nothing. `cancel` stops the reports; a later start begins again.
class PathMonitor {
 public:
  using Handler = std::function<void(bool satisfied)>;
  virtual ~PathMonitor() = default;
  virtual void start(Handler handler) = 0;
  virtual void cancel() = 0;
};

// Tells the return of a network path apart from the other reports: only a satisfied report after
// an unsatisfied one is a return. It starts as satisfied, so a monitor started while the network
// is up returns nothing. Safe to call from any thread.
class PathChangeGate {
 public:
  // True when `satisfied` follows an unsatisfied report.
  bool report(bool satisfied) {
    const std::lock_guard guard(lock_);
    const bool returned = satisfied && !wasSatisfied_;
    wasSatisfied_ = satisfied;
    return returned;
  }

 private:
  std::mutex lock_;
  bool wasSatisfied_ = true;
};

}  // namespace corvane::app::offline
