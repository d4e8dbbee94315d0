#pragma once

#include <functional>

namespace corvane::app::async {

// One unit of work handed to an executor. Move-only, so a job may own what it resumes.
using Job = std::move_only_function<void()>;

// Where tasks run: the Qt main thread, a worker pool, or a serial queue on the pool. `post` may be
// called from any thread and never runs the job inline; jobs posted from one thread start in the
// order they were posted on every executor here (the pool may run them side by side).
//
// An executor must outlive every task that runs on it: a job left in a queue when the executor goes
// away is never run.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(Job job) = 0;
};

}  // namespace corvane::app::async
