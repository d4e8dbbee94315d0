#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/async/Executor.h"

namespace corvane::app::async::testing {

// Wraps an executor and marks the jobs it runs, so a task can tell which executor resumed it.
class TaggedExecutor final : public Executor {
 public:
  explicit TaggedExecutor(Executor& inner) : inner_(inner) {}

  void post(Job job) override {
    posted_.fetch_add(1);
    inner_.post([this, job = std::move(job)]() mutable {
      const TaggedExecutor* outer = current();
      current() = this;
      job();
      current() = outer;
    });
  }
  // The tagged executor whose job runs on this thread now, if any.
  static const TaggedExecutor*& current() {
    thread_local const TaggedExecutor* running = nullptr;
    return running;
  }
  int posted() const { return posted_.load(); }

 private:
  Executor& inner_;
  std::atomic<int> posted_{0};
};

// Runs the main thread's event loop until `done` holds or `limit` passes; true when it holds.
template <class Done>
bool pumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace corvane::app::async::testing
