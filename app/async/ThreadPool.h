#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/async/Executor.h"

namespace corvane::app::async {

// A fixed set of worker threads taking jobs from one queue, first in first out. Destruction runs
// every job already queued (so no awaiting task is lost), then joins the workers.
class ThreadPool final : public Executor {
 public:
  // `threads` 0 means one per processor.
  explicit ThreadPool(std::size_t threads = 0);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(Job job) override;
  std::size_t size() const noexcept { return workers_.size(); }
  // No job is queued or running: what a test waits for before it ends the work's owners.
  bool idle() const;

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace corvane::app::async
