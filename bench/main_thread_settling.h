#pragma once
// The application's main-thread executor counting its jobs, and the event loop run until an
// opening has settled: the benchmarks of the start over the device cache share them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/async/QtThreadExecutor.h"

namespace corvane::app::bench {

// The main-thread executor, counting the jobs posted and run: idle when every job posted ran.
class CountingExecutor final : public async::Executor {
 public:
  void post(async::Job job) override {
    ++counts_->posted;
    main_.post([counts = counts_, job = std::move(job)]() mutable {
      job();
      ++counts->ran;
    });
  }
  bool idle() const { return counts_->posted == counts_->ran; }

 private:
  // Atomic: the pool's threads post the main thread's resumptions.
  struct Counts {
    std::atomic<std::uint64_t> posted = 0;
    std::atomic<std::uint64_t> ran = 0;
  };
  async::MainThreadExecutor main_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// Runs the event loop until `done` holds with no job left, then once more for what Qt put off
// (the list's layout); false when that took longer than a minute. Between events the loop sleeps,
// as the program's own loop does: the main thread's time is its work, not its waiting for the
// pool. A slow timer wakes it to look at the deadline even when nothing comes.
template <class Done>
bool runUntilSettled(const CountingExecutor& main, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  QTimer wake;
  wake.start(std::chrono::seconds(1));
  while (!(main.idle() && done())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::processEvents();
  return true;
}

}  // namespace corvane::app::bench
