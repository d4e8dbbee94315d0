#pragma once

#include <atomic>
#include <memory>

#include "app/async/QtThreadExecutor.h"
#include "app/async/TimerSource.h"

class QThread;

namespace corvane::app::async {

// Real timers: QTimers on one Qt thread (the application's main thread unless told otherwise),
// firing there. Schedule and cancel may be called from any thread.
class QtTimerSource final : public TimerSource {
 public:
  // Needs a QCoreApplication when `thread` is null.
  explicit QtTimerSource(QThread* thread = nullptr);
  ~QtTimerSource() override;
  QtTimerSource(const QtTimerSource&) = delete;
  QtTimerSource& operator=(const QtTimerSource&) = delete;

  TimerId schedule(std::chrono::milliseconds delay, Job fire) override;
  void cancel(TimerId id) override;

 private:
  struct Timers;
  std::shared_ptr<Timers> timers_;
  std::atomic<TimerId> nextId_{1};
  QtThreadExecutor executor_;
};

}  // namespace corvane::app::async
