#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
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

// Wraps an executor and counts the jobs posted through it that have not ended yet, so that a test
// can wait until every task on it has gone as far as it can (parked on a timer, a transport, a
// channel) instead of sleeping and hoping that it has. The count lives apart from the wrapper: a
// job still queued in the inner executor when the wrapper goes may end safely.
class IdleTrackingExecutor final : public Executor {
 public:
  explicit IdleTrackingExecutor(Executor& inner) : inner_(inner) {}

  void post(Job job) override {
    {
      const std::lock_guard lock(count_->mutex);
      ++count_->unfinished;
    }
    inner_.post([count = count_, job = std::move(job)]() mutable {
      job();
      const std::lock_guard lock(count->mutex);
      if (--count->unfinished == 0) count->idle.notify_all();
    });
  }

  // Waits (in real time, at most `limit`) until no job posted here is queued or running; true when
  // that came. Tasks resumed from outside (a timer advanced, a transport answered) post again.
  bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(count_->mutex);
    return count_->idle.wait_for(lock, limit, [this] { return count_->unfinished == 0; });
  }

 private:
  struct Count {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t unfinished = 0;
  };
  Executor& inner_;
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

// Runs the main thread's event loop until `done` holds or `limit` passes; true when it holds. The
// default bound only stops a test that hangs: a loaded machine can take seconds for what takes a
// millisecond alone. A test that expects nothing to happen names its own, short, bound.
template <class Done>
bool pumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// How long a test waits for a child process (a sanitized program starting, answering or ending)
// before it gives up on it as hung. A loaded machine makes such a program slow, never a few seconds
// late on purpose: this is a guard against a hang, not a measure of speed.
inline constexpr std::chrono::minutes kChildProcessGuard{5};

// The next line the child prints on its read channel, without its line break: waits for as long
// as the child runs, up to the guard. Empty when the child ended first, or hung.
inline QByteArray nextLineOf(QProcess& child) {
  const QDeadlineTimer guard(kChildProcessGuard);
  while (!child.canReadLine()) {
    if (child.state() == QProcess::NotRunning || guard.hasExpired()) return {};
    child.waitForReadyRead(100);
  }
  return child.readLine().trimmed();
}

// Whether the child has started, waiting for it up to the guard.
inline bool childStarted(QProcess& child) {
  return child.waitForStarted(static_cast<int>(std::chrono::milliseconds(kChildProcessGuard).count()));
}

// Whether the child has ended, waiting for it up to the guard.
inline bool childEnded(QProcess& child) {
  return child.waitForFinished(static_cast<int>(std::chrono::milliseconds(kChildProcessGuard).count()));
}

}  // namespace corvane::app::async::testing
