#include "app/desktop/shell/ToastTimer.h"

#include <utility>

namespace corvane::app::desktop {

ToastTimer::ToastTimer(async::TimerSource& timers, async::Executor& main, ReadError read, ClearError clear)
    : timers_(timers), read_(std::move(read)), clear_(std::move(clear)), tasks_(main) {}

void ToastTimer::show(const std::optional<std::string>& error) {
  if (error == shown_ && timer_.pending()) return;
  stop();
  shown_ = error;
  if (!error) return;
  tasks_.after(timer_, timers_, kShownFor, [this, text = *error] {
    const std::optional<std::string> current = read_();
    if (current && *current == text) clear_();
  });
}

void ToastTimer::stop() { timer_.cancel(); }

}  // namespace corvane::app::desktop
