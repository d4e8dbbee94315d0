#pragma once

#include <memory>

#include "app/async/Executor.h"

class QThread;

namespace corvane::app::async {

// Runs jobs on one Qt thread's event loop, in order. The jobs wait in a queue of our own, guarded
// by a standard mutex; Qt only carries a wake-up event to the thread. (Debian's Qt is not built
// for ThreadSanitizer, so the hand-off of the job itself stays on standard primitives.)
//
// Jobs run only while the thread's event loop runs (exec, or processEvents on that thread).
class QtThreadExecutor : public Executor {
 public:
  // `thread` must be running, or be the calling thread; the executor may be destroyed on any thread.
  explicit QtThreadExecutor(QThread* thread);
  ~QtThreadExecutor() override;
  QtThreadExecutor(const QtThreadExecutor&) = delete;
  QtThreadExecutor& operator=(const QtThreadExecutor&) = delete;

  void post(Job job) override;
  // True on the thread this executor runs its jobs on.
  bool isCurrent() const;
  // No job waits to run.
  bool idle() const;

 private:
  struct Queue;
  class Receiver;
  std::shared_ptr<Queue> queue_;
  Receiver* receiver_;
};

// The executor of the application's main actor: the thread of the QCoreApplication, which must
// exist when this is made.
class MainThreadExecutor final : public QtThreadExecutor {
 public:
  MainThreadExecutor();
};

}  // namespace corvane::app::async
