#include "app/async/ThreadPool.h"

#include <algorithm>

#include "app/async/SignalStack.h"

namespace corvane::app::async {

ThreadPool::ThreadPool(std::size_t threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::post(Job job) {
  // Notified under the lock: once a worker can take the job, this call no longer touches the
  // pool, so a job that ends its pool's owner (the last step of a task the owner waits for) cannot
  // leave this call signalling a destroyed pool.
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  ready_.notify_one();
}

bool ThreadPool::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0;
}

void ThreadPool::work() {
  giveThreadSignalStack();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stopping waits for the queue to empty: a job may be the resumption of a waiting task.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    job();
    // The job goes before the pool counts it done: what it held is released by then.
    job = nullptr;
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace corvane::app::async
