#pragma once
// The tasks a settings page starts, on the main executor. A page's load belongs to the page being
// shown: hiding or destroying the page cancels it, and of two loads only the later-started one
// stores its answer (an older answer would bring back what a later one no longer lists). A
// control's task is independent of the page but stores its answer only while the page lives.
// Failures are logged; nothing is stored after one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/async/Run.h"
#include "app/async/Task.h"
#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

class PageTasks {
 public:
  explicit PageTasks(async::Executor* main) : main_(main), alive_(std::make_shared<State>()) {}
  ~PageTasks() { cancelLoads(); }
  PageTasks(const PageTasks&) = delete;
  PageTasks& operator=(const PageTasks&) = delete;

  // A new load number; `isCurrentLoad(n)` stays true until the next one starts or loads are cancelled.
  std::uint64_t beginLoad() {
    if (!loads_ || loads_->isCancelled()) loads_ = std::make_unique<async::CancellationSource>();
    return ++alive_->loadGeneration;
  }
  bool isCurrentLoad(std::uint64_t generation) const { return alive_->loadGeneration == generation; }
  void cancelLoads() {
    ++alive_->loadGeneration;
    if (loads_) loads_->cancel();
    loads_.reset();
  }

  // A task tied to the page's showing; `store` runs only while this load is the current one.
  template <class T>
  void load(std::string_view what, async::Task<T> task, std::function<void(T)> store) {
    if (main_ == nullptr) return;
    const std::uint64_t generation = beginLoad();
    start<T>(what, std::move(task), [this, generation, store = std::move(store)](T value) {
      if (isCurrentLoad(generation)) store(std::move(value));
    }, loads_->token());
  }

  // A control's task; `store` runs only while the page lives.
  template <class T>
  void run(std::string_view what, async::Task<T> task, std::function<void(T)> store = {}) {
    if (main_ == nullptr) return;
    start<T>(what, std::move(task), std::move(store), {});
  }

  // The same, for a task with no answer; `done` runs after it succeeded.
  void run(std::string_view what, async::Task<void> task, std::function<void()> done = {}) {
    if (main_ == nullptr) return;
    std::weak_ptr<State> alive = alive_;
    async::start<void>(*main_, std::move(task),
                       [alive, what = std::string(what), done = std::move(done)](async::detail::Outcome<void> outcome) {
                         logFailure(what, outcome.failure);
                         if (outcome.failure || !alive.lock() || !done) return;
                         done();
                       });
  }

  async::Executor* executor() const { return main_; }

 private:
  struct State {
    std::uint64_t loadGeneration = 0;
  };

  template <class T>
  void start(std::string_view what, async::Task<T> task, std::function<void(T)> store, async::CancellationToken token) {
    std::weak_ptr<State> alive = alive_;
    async::start<T>(
        *main_, std::move(task),
        [alive, what = std::string(what), store = std::move(store)](async::detail::Outcome<T> outcome) {
          logFailure(what, outcome.failure);
          if (outcome.failure || !outcome.value || !alive.lock() || !store) return;
          store(std::move(*outcome.value));
        },
        std::move(token));
  }

  async::Executor* main_;
  std::shared_ptr<State> alive_;
  std::unique_ptr<async::CancellationSource> loads_;
};

}  // namespace corvane::app::desktop
