#include "app/async/SerialExecutor.h"

#include <deque>
#include <mutex>
#include <utility>

namespace corvane::app::async {

struct SerialExecutor::Queue {
  explicit Queue(Executor& on) : target(on) {}

  // Runs one job, then hands the rest back to the target as a new job, so one busy serial executor
  // does not hold a pool worker against the other executors' jobs.
  static void runOne(const std::shared_ptr<Queue>& self) {
    Job job;
    {
      std::lock_guard lock(self->mutex);
      job = std::move(self->jobs.front());
      self->jobs.pop_front();
    }
    job();
    bool more = false;
    {
      std::lock_guard lock(self->mutex);
      more = !self->jobs.empty();
      self->scheduled = more;
    }
    if (more) schedule(self);
  }

  static void schedule(const std::shared_ptr<Queue>& self) {
    self->target.post([self] { runOne(self); });
  }

  Executor& target;
  std::mutex mutex;
  std::deque<Job> jobs;
  bool scheduled = false;  // a runOne is queued on the target or running
};

SerialExecutor::SerialExecutor(Executor& target) : queue_(std::make_shared<Queue>(target)) {}

SerialExecutor::~SerialExecutor() = default;

void SerialExecutor::post(Job job) {
  bool start = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    start = !std::exchange(queue_->scheduled, true);
  }
  if (start) Queue::schedule(queue_);
}

}  // namespace corvane::app::async
