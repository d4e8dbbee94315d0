#include "app/desktop/shell/ToastTimer.h"

#include <utility>

namespace corvane::app::desktop {

// What a fired timer needs, kept alive by it: `alive` goes false when the toast timer goes, so a
// late firing on the executor touches nothing.
struct ToastTimer::Shared {
  ReadError read;
  ClearError clear;
  bool alive = true;
  std::uint64_t generation = 0;
};

ToastTimer::ToastTimer(async::TimerSource& timers, async::Executor& main, ReadError read, ClearError clear)
    : timers_(timers), main_(main), shared_(std::make_shared<Shared>()) {
  shared_->read = std::move(read);
  shared_->clear = std::move(clear);
}

ToastTimer::~ToastTimer() {
  stop();
  shared_->alive = false;
}

void ToastTimer::show(const std::optional<std::string>& error) {
  if (error == shown_ && timer_) return;
  stop();
  shown_ = error;
  if (!error) return;
  const std::uint64_t generation = ++shared_->generation;
  async::Executor* main = &main_;
  timer_ = timers_.schedule(kShownFor, [main, shared = shared_, generation, text = *error] {
    main->post([shared, generation, text] {
      if (!shared->alive || shared->generation != generation) return;
      const std::optional<std::string> current = shared->read();
      if (current && *current == text) shared->clear();
    });
  });
}

void ToastTimer::stop() {
  if (timer_) timers_.cancel(*timer_);
  timer_.reset();
  ++shared_->generation;  // a firing already on its way to the executor is dropped
}

}  // namespace corvane::app::desktop
