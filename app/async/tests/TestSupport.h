#pragma once

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "app/async/Executor.h"
#include "app/async/ThreadPool.h"

namespace corvane::app::async::testing {

// How long a test waits for what must come before it gives up on it as hung. A loaded machine can
// take seconds for what takes a millisecond alone: this stops a hang, it never measures speed.
inline constexpr std::chrono::minutes kHangGuard{5};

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
  bool waitIdle(std::chrono::milliseconds limit = kHangGuard) {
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

// Waits on this thread, without turning an event loop, until `done` holds (checked every
// millisecond) or `limit` passes; true when it holds. For conditions that other threads bring.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = kHangGuard) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until `pool` has no job queued or running. Work the test set off on it (a report, a fired
// timer, an answer) has then gone as far as it can without the test: a check that something did
// not happen can be made. Work resumed from another thread is not covered.
inline bool waitUntilIdle(const ThreadPool& pool, std::chrono::milliseconds limit = kHangGuard) {
  return waitUntil([&pool] { return pool.idle(); }, limit);
}

// How long a wait on the event loop sleeps at most before it looks at its condition again: another
// thread may bring the condition without posting anything to this one.
inline constexpr std::chrono::milliseconds kPumpTick{2};

// Runs this thread's event loop until `done` holds or `limit` passes; true when it holds. The
// condition is checked after every batch of events and at least every tick (a repeating timer wakes
// the loop); in between the thread sleeps in the event loop instead of spinning a core. A slot run
// during the wait may wait again. The default bound only stops a test that hangs: a loaded machine
// can take seconds for what takes a millisecond alone. A test that expects nothing to happen names
// its own, short, bound.
template <class Done>
bool pumpUntil(Done done, std::chrono::milliseconds limit = kHangGuard) {
  // A thread without an event loop has no events to turn: only other threads can bring `done`.
  if (QAbstractEventDispatcher::instance() == nullptr) return waitUntil(std::move(done), limit);
  const auto until = std::chrono::steady_clock::now() + limit;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.start(kPumpTick);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A condition that holds once `quiet` has held at two checks in a row: checked across a turn of the
// event loop, a job that ran between them (and may have posted a task's next step to another
// executor) is seen.
template <class Quiet>
auto twiceInARow(Quiet quiet) {
  return [quiet = std::move(quiet), before = false]() mutable {
    const bool now = quiet();
    const bool twice = now && before;
    before = now;
    return twice;
  };
}

// Runs the event loop until what was posted to this thread's queue before the call has been
// delivered: a queued report made earlier has reached its receiver by then.
inline bool pumpPostedSoFar() {
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [delivered] { delivered->store(true); }, Qt::QueuedConnection);
  return pumpUntil([&delivered] { return delivered->load(); });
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
