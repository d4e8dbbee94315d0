#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace corvane::app::kit {

// How many sends of a transport are on their way: each is counted from its start until its task
// has taken the answer or the failure, so that a program can wait for none before the executors
// those tasks resume on go. A send's mark may outlive the transport that counted it.
class InFlightCount {
 public:
  class Mark {
   public:
    explicit Mark(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) { ++*count_; }
    ~Mark() {
      if (count_) --*count_;
    }
    // Moved into the sending task's frame: one count for the send all the same.
    Mark(Mark&& other) noexcept : count_(std::move(other.count_)) {}
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    Mark& operator=(Mark&&) = delete;

   private:
    std::shared_ptr<std::atomic<std::size_t>> count_;
  };

  Mark mark() const { return Mark(count_); }
  std::size_t now() const noexcept { return count_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace corvane::app::kit
