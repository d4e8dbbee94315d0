#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "async/future_error.h"
#include "async/root_future.h"
#include "async/task.h"

// Test fake: a single-threaded loop that drives root futures the way a host does. It polls, on the
// thread that runs it, every future that is due: new ones, and those whose last poll was answered
// "maybe ready". Answers may come from any thread (a completion on another thread wakes a future);
// they are queued and handled by the loop's thread. The loop also checks the poll contract: every
// poll is answered exactly once.
//
//   TestLoop loop;
//   auto op = loop.spawn(fetch_account(transport));
//   loop.run_until_idle();
//   transport.answer_next(...);
//   loop.run_until_idle();
//   ASSERT_TRUE(op.ready());
//   auto result = op.take();
//
// Futures are destroyed before their loop.
namespace corvane::async::testing {

class TestLoop;

// The untyped part of a spawned future.
class LoopFutureBase {
 public:
  LoopFutureBase(const LoopFutureBase&) = delete;
  LoopFutureBase& operator=(const LoopFutureBase&) = delete;

  // Whether a poll was answered ready: the operation finished (or was cancelled).
  [[nodiscard]] bool ready() const noexcept;
  // How many times the loop polled it.
  [[nodiscard]] size_t polls() const noexcept;

 protected:
  LoopFutureBase(TestLoop& loop, FutureBase& future);
  LoopFutureBase(LoopFutureBase&& other) noexcept;
  ~LoopFutureBase();

 private:
  friend class TestLoop;
  struct Entry;

  TestLoop* loop_;
  Entry* entry_;
};

// A future spawned on a test loop; destroying it frees the future, cancelling its operation.
template <class T>
class LoopFuture : public LoopFutureBase {
 public:
  LoopFuture(TestLoop& loop, std::unique_ptr<RootFuture<T>> future)
      : LoopFutureBase(loop, *future), future_(std::move(future)) {}
  LoopFuture(LoopFuture&&) noexcept = default;

  // Completes the future: the operation's result, or why there is none.
  std::expected<T, FutureError> take() { return future_->complete(); }
  // Cancels the future; the loop sees the ready answer at its next run.
  void cancel() { future_->cancel(); }

 private:
  std::unique_ptr<RootFuture<T>> future_;
};

class TestLoop {
 public:
  TestLoop();
  TestLoop(const TestLoop&) = delete;
  TestLoop& operator=(const TestLoop&) = delete;
  ~TestLoop();

  // Wraps the task in a root future; nothing runs before the loop first polls it.
  template <class T>
  [[nodiscard]] LoopFuture<T> spawn(Task<T> task) {
    return LoopFuture<T>(*this, std::make_unique<RootFuture<T>>(std::move(task)));
  }

  // Polls due futures, in the order they were spawned, round after round until none is due.
  // Returns the number of polls made.
  size_t run_until_idle();

  // Runs until idle, then waits for answers from other threads, until `future` is ready. False
  // when `limit` passed first (a guard against a test hanging, not a clock the code sees).
  bool run_until_ready(const LoopFutureBase& future, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Answers that broke the contract: a second answer to one poll, an answer with no poll
  // outstanding, or an unknown code.
  [[nodiscard]] size_t contract_breaches() const noexcept { return breaches_; }

 private:
  friend class LoopFutureBase;
  using Entry = LoopFutureBase::Entry;

  static void answer(uint64_t data, int8_t code);
  Entry& add(FutureBase& future);
  void forget(Entry& entry) noexcept;
  void deliver(Entry& entry, int8_t code);
  void drain_answers();

  // Loop thread only. Entries stay until the loop goes: an answer may name one after its future
  // was freed.
  std::vector<std::unique_ptr<Entry>> entries_;
  size_t breaches_ = 0;

  std::mutex answers_mutex_;
  std::condition_variable answers_arrived_;
  std::vector<std::pair<Entry*, int8_t>> answers_;
};

}  // namespace corvane::async::testing
