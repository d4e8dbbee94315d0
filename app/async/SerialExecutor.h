#pragma once

#include <memory>

#include "app/async/Executor.h"

namespace corvane::app::async {

// Runs its jobs one at a time, in the order they were posted, on a target executor (usually the
// worker pool): the home of an actor-like object whose state only its own jobs touch. Each job
// finishes before the next starts, and a job's effects are visible to the next one, whichever
// worker runs it.
//
// The queue lives in shared state, so jobs already handed to the target keep it alive; the target
// must outlive the serial executor's last job.
class SerialExecutor final : public Executor {
 public:
  explicit SerialExecutor(Executor& target);
  ~SerialExecutor() override;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(Job job) override;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace corvane::app::async
