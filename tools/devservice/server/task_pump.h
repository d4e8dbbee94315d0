#pragma once

#include <QtCore/QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <type_traits>
#include <memory>
#include <utility>

#include "async/future_error.h"
#include "async/root_future.h"
#include "async/task.h"

// Runs the core's asynchronous operations on the Qt event loop of the thread that owns the pump:
// each task becomes a root future that the pump polls, and every answer to a poll comes back as a
// queued call, so a completion never runs core code inside the caller that completed it. Tasks
// still running when the pump goes are cancelled and freed. Host steps must complete on the
// pump's thread (the service's hosts are all on its event loop).
namespace corvane::devservice::server {

class TaskPump {
 public:
  TaskPump() = default;
  TaskPump(const TaskPump&) = delete;
  TaskPump& operator=(const TaskPump&) = delete;
  ~TaskPump();

  // Starts `task` at the loop's next turn; `done` is handed its outcome on the loop.
  template <class T>
  void spawn(async::Task<T> task,
             std::type_identity_t<std::function<void(std::expected<T, async::FutureError>)>> done = {}) {
    add(std::make_unique<RunningTask<T>>(std::move(task), std::move(done)));
  }

  // How many tasks have not finished.
  [[nodiscard]] std::size_t running() const noexcept { return tasks_.size(); }
  // The pump's object for queued calls and timers: they end with it.
  [[nodiscard]] QObject& context() noexcept { return context_; }

 private:
  struct Running {
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    virtual ~Running() = default;
    virtual async::FutureBase& future() = 0;
    virtual void finish() = 0;
  };
  template <class T>
  struct RunningTask final : Running {
    RunningTask(async::Task<T> task, std::function<void(std::expected<T, async::FutureError>)> on_done)
        : root(std::move(task)), done(std::move(on_done)) {}
    async::FutureBase& future() override { return root; }
    void finish() override {
      auto outcome = root.complete();
      if (done) done(std::move(outcome));
    }
    async::RootFuture<T> root;
    std::function<void(std::expected<T, async::FutureError>)> done;
  };

  void add(std::unique_ptr<Running> task);
  void poll(std::uint64_t id);
  void answered(std::uint64_t id, std::int8_t code);
  static void ring(std::uint64_t data, std::int8_t code);

  QObject context_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Running>> tasks_;
};

}  // namespace corvane::devservice::server
