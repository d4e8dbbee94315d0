#pragma once
// Timers in real time whose pending waits a test can bring forward: the product's own waits (a
// socket's reconnect delay, the core's answer wait) end when the test has seen what it needs,
// instead of the test sleeping as long as the product would. A wait brought forward ends exactly
// as if its time had come; the rest run as they would.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/async/TimerSource.h"

namespace corvane::faults {

class ForwardableTimers final : public app::async::TimerSource {
 public:
  explicit ForwardableTimers(std::shared_ptr<app::async::TimerSource> inner)
      : inner_(std::move(inner)), waits_(std::make_shared<Waits>()) {}

  TimerId schedule(std::chrono::milliseconds delay, app::async::Job fire) override {
    std::lock_guard lock(waits_->mutex);
    const TimerId id = waits_->next++;
    // The inner timer finds its job here, unless the wait was brought forward or cancelled.
    const TimerId innerId = inner_->schedule(delay, [waits = waits_, id] {
      if (std::optional<app::async::Job> job = waits->take(id)) (*job)();
    });
    waits_->pending.emplace(id, Wait{delay, innerId, std::move(fire)});
    return id;
  }

  void cancel(TimerId id) override {
    std::optional<TimerId> innerId;
    {
      std::lock_guard lock(waits_->mutex);
      const auto found = waits_->pending.find(id);
      if (found == waits_->pending.end()) return;
      innerId = found->second.innerId;
      waits_->pending.erase(found);
    }
    inner_->cancel(*innerId);
  }

  // How many waits of a length that `matches` are pending.
  std::size_t pending(const std::function<bool(std::chrono::milliseconds)>& matches) const {
    std::lock_guard lock(waits_->mutex);
    return static_cast<std::size_t>(std::count_if(waits_->pending.begin(), waits_->pending.end(),
                                                  [&](const auto& each) { return matches(each.second.delay); }));
  }
  std::size_t pending(std::chrono::milliseconds delay) const {
    return pending([delay](std::chrono::milliseconds each) { return each == delay; });
  }

  // Ends now every pending wait of a length that `matches`, as if its time had come; how many.
  std::size_t bringForward(const std::function<bool(std::chrono::milliseconds)>& matches) {
    std::vector<std::pair<TimerId, app::async::Job>> due;
    {
      std::lock_guard lock(waits_->mutex);
      for (auto at = waits_->pending.begin(); at != waits_->pending.end();) {
        if (matches(at->second.delay)) {
          due.emplace_back(at->second.innerId, std::move(at->second.fire));
          at = waits_->pending.erase(at);
        } else {
          ++at;
        }
      }
    }
    for (auto& [innerId, fire] : due) {
      inner_->cancel(innerId);
      fire();
    }
    return due.size();
  }

 private:
  struct Wait {
    std::chrono::milliseconds delay;
    TimerId innerId;
    app::async::Job fire;
  };
  // Shared with the inner timers' jobs, which may run after this has gone.
  struct Waits {
    std::optional<app::async::Job> take(TimerId id) {
      std::lock_guard lock(mutex);
      const auto found = pending.find(id);
      if (found == pending.end()) return std::nullopt;
      app::async::Job job = std::move(found->second.fire);
      pending.erase(found);
      return job;
    }
    mutable std::mutex mutex;
    TimerId next = 1;
    std::map<TimerId, Wait> pending;
  };

  std::shared_ptr<app::async::TimerSource> inner_;
  std::shared_ptr<Waits> waits_;
};

}  // namespace corvane::faults
