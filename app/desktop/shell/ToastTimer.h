#pragma once
// The error toast's clock: each new message gets its own 6 s, after which it is cleared unless it
// was replaced or dismissed meanwhile. Stopping the clock (the toast goes away for any other reason)
// clears nothing, so a message that explains an ended session outlives the home window.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/ViewTasks.h"

namespace corvane::app::desktop {

class ToastTimer {
 public:
  static constexpr std::chrono::milliseconds kShownFor{6000};

  using ReadError = std::function<std::optional<std::string>()>;
  using ClearError = std::function<void()>;

  // `timers` and `main` outlive the timer; the timer fires through `main`, where the model lives.
  ToastTimer(async::TimerSource& timers, async::Executor& main, ReadError read, ClearError clear);
  ToastTimer(const ToastTimer&) = delete;
  ToastTimer& operator=(const ToastTimer&) = delete;

  // The toast shows `error` now (none: it shows nothing). A new text starts its 6 s afresh; the same
  // text keeps its running time.
  void show(const std::optional<std::string>& error);
  // Drops the running time without clearing anything.
  void stop();

  const std::optional<std::string>& shown() const { return shown_; }

 private:
  async::TimerSource& timers_;
  ReadError read_;
  ClearError clear_;
  std::optional<std::string> shown_;
  // The timer goes before the tasks: a firing on its way finds both gone.
  ViewTasks tasks_;
  LatestTimer timer_;
};

}  // namespace corvane::app::desktop
