#pragma once
// The asynchronous work a view starts, on the main executor, bound to the view: a member of the view,
// it keeps every answer from landing once the view has gone. Two kinds of work:
// - an action (`run`): what the person asked for runs to its end even when the view goes (a room
//   being made, a setting being saved); only its answer is dropped;
// - a load (`load`): the view's going cancels it, and of two loads in one `LatestLoad` only the one
//   started last lands (an older answer would bring back what a newer one no longer lists);
// - a fetch (`fetch`): a load that other loads leave alone (each picture of a page); the view's
//   going cancels it.
// A failure is logged under the operation's name and handed to `failed` when one is given (a
// cancellation too, with the view still there); the answer then does not land.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/async/Run.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/NotNull.h"

namespace corvane::app::desktop {

// A run of loads of which only the last started may land.
class LatestLoad {
 public:
  LatestLoad() = default;
  ~LatestLoad() { cancel(); }
  LatestLoad(const LatestLoad&) = delete;
  LatestLoad& operator=(const LatestLoad&) = delete;

  // Starts a new turn: the running load is cancelled and its answer will not land.
  std::uint64_t begin() {
    cancelRunning();
    running_ = std::make_unique<async::CancellationSource>();
    return ++state_->turn;
  }
  // True until another turn begins or the run is cancelled.
  bool isLatest(std::uint64_t turn) const { return state_->turn == turn; }
  void cancel() {
    ++state_->turn;
    cancelRunning();
  }

 private:
  friend class ViewTasks;
  struct State {
    std::uint64_t turn = 0;
  };
  void cancelRunning() {
    if (running_) running_->cancel();
    running_.reset();
  }
  async::CancellationToken token() const { return running_ ? running_->token() : async::CancellationToken(); }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<async::CancellationSource> running_;
};

// A timer of which only the last scheduled through it fires: scheduling again, cancelling or its
// going drops the one before, also a firing already on its way to the executor.
class LatestTimer {
 public:
  LatestTimer() = default;
  ~LatestTimer() { cancel(); }
  LatestTimer(const LatestTimer&) = delete;
  LatestTimer& operator=(const LatestTimer&) = delete;

  // Scheduled and neither fired, cancelled nor replaced yet.
  bool pending() const { return source_ != nullptr; }
  void cancel() {
    ++state_->turn;
    if (source_ != nullptr) source_->cancel(id_);
    source_ = nullptr;
  }

 private:
  friend class ViewTasks;
  struct State {
    std::uint64_t turn = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  async::TimerSource* source_ = nullptr;
  async::TimerSource::TimerId id_ = 0;
};

namespace detail {
template <class T>
struct LandingOf {
  using type = std::function<void(T)>;
};
template <>
struct LandingOf<void> {
  using type = std::function<void()>;
};
}  // namespace detail

// What takes a task's answer: its value, or nothing for a task that answers nothing.
template <class T>
using Landing = typename detail::LandingOf<T>::type;
using Failed = std::function<void(const std::exception_ptr&)>;

class ViewTasks {
 public:
  // `main` is the main executor; it outlives every task started here.
  explicit ViewTasks(NotNull<async::Executor> main) : main_(*main) {}
  ~ViewTasks() {
    loads_.cancel();
    fetches_.cancel();
  }
  ViewTasks(const ViewTasks&) = delete;
  ViewTasks& operator=(const ViewTasks&) = delete;

  // An action: runs to its end; `land` and `failed` run only while the view lives.
  template <class T>
  void run(std::string_view what, async::Task<T> task, Landing<T> land = {}, Failed failed = {}) {
    std::weak_ptr<const bool> alive = alive_;
    auto stillThere = [alive] { return !alive.expired(); };
    async::start<T>(main_, std::move(task),
                    finisher<T>(std::string(what), std::move(stillThere), std::move(land), std::move(failed)));
  }

  // A load in `latest`: the view's going or a newer load in `latest` cancels it and keeps its answer.
  template <class T>
  void load(LatestLoad& latest, std::string_view what, async::Task<T> task, Landing<T> land, Failed failed = {}) {
    const std::uint64_t turn = latest.begin();
    std::weak_ptr<const bool> alive = alive_;
    std::weak_ptr<LatestLoad::State> run = latest.state_;
    auto current = [alive, run, turn] {
      const std::shared_ptr<LatestLoad::State> state = run.lock();
      return !alive.expired() && state && state->turn == turn;
    };
    async::start<T>(main_, std::move(task),
                    finisher<T>(std::string(what), std::move(current), std::move(land), std::move(failed)),
                    latest.token());
  }
  // The same in the view's own run of loads.
  template <class T>
  void load(std::string_view what, async::Task<T> task, Landing<T> land, Failed failed = {}) {
    load<T>(loads_, what, std::move(task), std::move(land), std::move(failed));
  }
  // A load beside the others: only the view's going cancels it.
  template <class T>
  void fetch(std::string_view what, async::Task<T> task, Landing<T> land, Failed failed = {}) {
    std::weak_ptr<const bool> alive = alive_;
    auto stillThere = [alive] { return !alive.expired(); };
    async::start<T>(main_, std::move(task),
                    finisher<T>(std::string(what), std::move(stillThere), std::move(land), std::move(failed)),
                    fetches_.token());
  }

  // Cancels the view's own run of loads (a page being hidden).
  void cancelLoads() { loads_.cancel(); }

  // `callback` wrapped to run only while the view lives: for a timer, a posted job or a sheet's
  // answer that comes back to the view.
  template <class F>
  auto bound(F callback) const {
    return [alive = std::weak_ptr<const bool>(alive_), callback = std::move(callback)](auto&&... arguments) mutable {
      if (!alive.expired()) callback(std::forward<decltype(arguments)>(arguments)...);
    };
  }

  // The same for a callback that answers: `otherwise` once the view has gone.
  template <class R, class F>
  auto boundOr(R otherwise, F callback) const {
    return [alive = std::weak_ptr<const bool>(alive_), otherwise = std::move(otherwise),
            callback = std::move(callback)](auto&&... arguments) mutable -> R {
      if (alive.expired()) return otherwise;
      return callback(std::forward<decltype(arguments)>(arguments)...);
    };
  }

  // Runs `callback` on the main executor after `delay`, if the view still lives then. Answers the
  // timer's id.
  async::TimerSource::TimerId after(async::TimerSource& timers, std::chrono::milliseconds delay,
                                    std::function<void()> callback) const {
    async::Executor* main = &main_;
    return timers.schedule(delay, [main, landing = bound(std::move(callback))] { main->post(landing); });
  }

  // The same through `latest`: the timer it held before is dropped, so only the last one fires.
  void after(LatestTimer& latest, async::TimerSource& timers, std::chrono::milliseconds delay,
             std::function<void()> callback) const {
    latest.cancel();
    async::Executor* main = &main_;
    const std::uint64_t turn = latest.state_->turn;
    std::weak_ptr<LatestTimer::State> run = latest.state_;
    auto fire = [run, turn, holder = &latest, landing = bound(std::move(callback))]() mutable {
      const std::shared_ptr<LatestTimer::State> state = run.lock();
      // A live state means a live holder: both go together, on this thread.
      if (!state || state->turn != turn) return;
      holder->source_ = nullptr;
      landing();
    };
    latest.id_ = timers.schedule(delay, [main, fire = std::move(fire)] { main->post(fire); });
    latest.source_ = &timers;
  }

 private:
  template <class T, class Current>
  static std::function<void(async::detail::Outcome<T>)> finisher(std::string what, Current current, Landing<T> land,
                                                                 Failed failed) {
    return [what = std::move(what), current = std::move(current), land = std::move(land),
            failed = std::move(failed)](async::detail::Outcome<T> outcome) {
      logFailure(what, outcome.failure);
      if (!current()) return;
      if (outcome.failure) {
        if (failed) failed(outcome.failure);
        return;
      }
      if (!land) return;
      if constexpr (std::is_void_v<T>) {
        land();
      } else {
        land(std::move(*outcome.value));
      }
    };
  }

  async::Executor& main_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  LatestLoad loads_;
  async::CancellationSource fetches_;
};

}  // namespace corvane::app::desktop
