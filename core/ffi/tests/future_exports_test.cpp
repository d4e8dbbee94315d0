// The future exports over operations whose wake comes at a chosen moment of the poll.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "async/testing/late_wake.h"
#include "ffi/corvane_chat_ffi.h"
#include "ffi/futures.h"

namespace corvane::ffi {
namespace {

// Records each answer a poll gets and the thread it came on.
class Answers {
 public:
  static void answer(uint64_t data, int8_t code) {
    auto* self = reinterpret_cast<Answers*>(data);
    const std::lock_guard lock(self->mutex_);
    self->codes_.push_back(code);
    self->threads_.push_back(std::this_thread::get_id());
  }
  void poll(FutureHandle future) {
    corvane_chat_ffi_future_poll_u32(future, &Answers::answer, reinterpret_cast<uint64_t>(this));
  }
  std::vector<int8_t> codes() const {
    const std::lock_guard lock(mutex_);
    return codes_;
  }
  std::vector<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int8_t> codes_;
  std::vector<std::thread::id> threads_;
};

async::Task<Outcome<std::uint32_t>> waits_for_late_arrival() {
  async::testing::ArrivesRightAfterTheLook arrival;
  co_await arrival;
  co_return Outcome<std::uint32_t>(11);
}

TEST(FutureExports, AWakeBeforeTheContinuationIsParkedAnswersMaybeReadyBeforeThePollReturns) {
  const FutureHandle future = make_future<std::uint32_t>(waits_for_late_arrival());
  Answers answers;
  answers.poll(future);
  // Answered inside the poll, on the polling thread: the wake was kept, not lost.
  ASSERT_EQ(answers.codes(), std::vector<int8_t>{CORVANE_FUTURE_MAYBE_READY});
  EXPECT_EQ(answers.threads().back(), std::this_thread::get_id());
  answers.poll(future);
  EXPECT_EQ(answers.codes(), (std::vector<int8_t>{CORVANE_FUTURE_MAYBE_READY, CORVANE_FUTURE_READY}));
  CallStatus status{0, {0, 0, nullptr}};
  EXPECT_EQ(corvane_chat_ffi_future_complete_u32(future, &status), 11u);
  EXPECT_EQ(status.code, CORVANE_CALL_SUCCESS);
  corvane_chat_ffi_future_free_u32(future);
}

}  // namespace
}  // namespace corvane::ffi
