/*
 * Drives root futures by hand, without an event loop, and checks which answer each poll gets. A
 * test wraps a coroutine in a RootFuture, polls it through a recorder of answer codes and takes
 * the result with complete(). An operation that finishes in the poll is answered ready; one that
 * has to wait leaves the poll open until a wake answers maybe-ready, and the test then polls
 * again. Event recorders are declared before the futures, because a frame destroyed along with its
 * future still records into them.
 */
#include "async/root_future.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "async/host_operation.h"
#include "async/oneshot.h"
#include "async/select.h"
#include "async/testing/event_recorder.h"
#include "async/testing/late_wake.h"
#include "probe.h"

namespace corvane::async {
namespace {

using testing::EventRecorder;

// The continuation handed to polls in these tests: records each answer and the thread it came on.
class Answers {
 public:
  // Gets the recorder back from the address that poll() passed as data. The lock is needed because
  // a wake calls this on the sending thread, which need not be the polling one.
  static void answer(uint64_t data, int8_t code) {
    auto* self = reinterpret_cast<Answers*>(data);
    std::lock_guard lock(self->mutex_);
    self->codes_.push_back(code);
    self->threads_.push_back(std::this_thread::get_id());
  }

  // The address stays with the future until the poll is answered, so this object must not move or
  // die while a poll is open.
  void poll(FutureBase& future) { future.poll(&Answers::answer, reinterpret_cast<uint64_t>(this)); }

  std::vector<int8_t> codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }
  // Needs at least one recorded answer, since back() on an empty vector is undefined.
  std::thread::id last_thread() const {
    std::lock_guard lock(mutex_);
    return threads_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int8_t> codes_;
  std::vector<std::thread::id> threads_;
};

using Codes = std::vector<int8_t>;
// Short names keep the expected sequences readable: {M, R} is a wake followed by a poll that finds
// the operation finished.
constexpr int8_t R = kPollReady;
constexpr int8_t M = kPollMaybeReady;

Task<int> immediate(int value) { co_return value; }

// The probe sits in this frame, so once the body has started, its event shows when the frame goes,
// whether the operation finished or was dropped while waiting. A receiver that ends without a
// value gives -1.
Task<int> wait_for(Receiver<int> receiver, EventRecorder* events) {
  Probe probe(events, "operation frame");
  auto value = co_await std::move(receiver);
  co_return value ? *value : -1;
}

TEST(RootFuture, FinishedOperationIsAnsweredReadyBeforeThePollReturns) {
  RootFuture<int> future(immediate(7));
  Answers answers;
  answers.poll(future);
  EXPECT_EQ(answers.codes(), Codes{R});
  EXPECT_EQ(future.complete(), 7);
  // Completed: nothing left to take, and a stray poll is still answered, at once.
  EXPECT_EQ(future.complete(), std::unexpected(FutureError::no_result()));
  answers.poll(future);
  EXPECT_EQ(answers.codes(), (Codes{R, R}));
}

TEST(RootFuture, WaitingOperationIsAnsweredByTheWakeFromTheCompletingThread) {
  EventRecorder events;
  auto [sender, receiver] = make_oneshot<int>();
  RootFuture<int> future(wait_for(std::move(receiver), &events));
  Answers answers;
  answers.poll(future);
  EXPECT_TRUE(answers.codes().empty());  // parked

  std::thread::id completer;
  // The join orders the write to `completer` before the comparison below, and send() has delivered
  // the answer by then.
  std::thread([&sender, &completer] {
    completer = std::this_thread::get_id();
    EXPECT_TRUE(sender.send(42));
  }).join();
  // The wake does not run the operation: it only says that another poll is worthwhile. The
  // coroutine goes on inside the second poll, which is then answered ready.
  EXPECT_EQ(answers.codes(), Codes{M});
  EXPECT_EQ(answers.last_thread(), completer);

  answers.poll(future);
  EXPECT_EQ(answers.codes(), (Codes{M, R}));
  EXPECT_EQ(future.complete(), 42);
  EXPECT_EQ(events.events(), std::vector<std::string>{"operation frame destroyed"});
}

// Branch one waits for a value; branch two, when it starts, plays a host that delivers that value
// synchronously, after branch one has already looked and parked. The same poll sees it.
Task<int> woken_during_poll(Receiver<int> receiver, std::shared_ptr<Sender<int>> sender,
                            std::shared_ptr<Sender<int>> host_keeps) {
  // Keeping the operation's own sender in `host_keeps` leaves branch two pending, so only branch
  // one can win.
  auto delivers_while_polled = host_operation<int>([sender, host_keeps](Sender<int> own) {
    sender->send(9);
    *host_keeps = std::move(own);  // its own answer never comes
  });
  auto first = co_await select(std::move(receiver), std::move(delivers_while_polled));
  // The dereference relies on a value having been sent: 9 comes out if branch one wins, -1 if the
  // other does.
  co_return first.index() == 0 ? *std::get<0>(first) : -1;
}

TEST(RootFuture, ValueDeliveredDuringThePollIsSeenInThatPoll) {
  auto [sender, receiver] = make_oneshot<int>();
  auto host_keeps = std::make_shared<Sender<int>>();
  RootFuture<int> future(
      woken_during_poll(std::move(receiver), std::make_shared<Sender<int>>(std::move(sender)), host_keeps));
  Answers answers;
  answers.poll(future);
  // A single R with no M before it: the poll looked again itself and did not ask for another one.
  EXPECT_EQ(answers.codes(), Codes{R});
  EXPECT_EQ(future.complete(), 9);
  EXPECT_FALSE(host_keeps->receiver_alive());  // the losing branch let go of its host operation
}

Task<int> waits_for_late_arrival() {
  testing::ArrivesRightAfterTheLook arrival;
  co_await arrival;
  co_return 11;
}

// The slot row with BeginPoll, Wake, ParkA covers the same order; here it is reached through a
// whole future. The kept wake answers M, and the second poll finishes with 11.
TEST(RootFuture, WakeArrivingBeforeTheContinuationIsParkedIsNotLost) {
  RootFuture<int> future(waits_for_late_arrival());
  Answers answers;
  answers.poll(future);
  EXPECT_EQ(answers.codes(), Codes{M});  // before the poll returned: the wake was kept
  answers.poll(future);
  EXPECT_EQ(answers.codes(), (Codes{M, R}));
  EXPECT_EQ(future.complete(), 11);
}

// The continuation slot on its own: each row is a sequence of steps and the answers it gives.
TEST(ContinuationSlot, AnswersEachParkedContinuationExactlyOnce) {
  enum Step { Wake, BeginPoll, ParkA, ParkB, Cancel };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Codes a, b;
  };
  // Each row starts with a fresh slot. In {ParkA, ParkB, Wake}, ParkB takes the place of A, which
  // is answered R, and the wake then answers B with M. In {Wake, Wake, ParkA, Wake}, the second
  // wake adds nothing, ParkA is answered M at once, and the last wake finds nobody parked.
  const Case cases[] = {
      {"parked, then woken", {ParkA, Wake}, {M}, {}},
      {"woken before parking", {Wake, ParkA}, {M}, {}},
      {"many wakes before parking count once", {Wake, Wake, ParkA, Wake}, {M}, {}},
      {"a wake before the poll began is forgotten", {Wake, BeginPoll, ParkA}, {}, {}},
      {"a wake during the poll is kept", {BeginPoll, Wake, ParkA}, {M}, {}},
      {"parked over an older one", {ParkA, ParkB, Wake}, {R}, {M}},
      {"cancelled while parked", {ParkA, Cancel, Wake}, {R}, {}},
      {"parked after cancel", {Cancel, ParkA}, {R}, {}},
      {"a wake after cancel does nothing", {Cancel, Wake, BeginPoll}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContinuationSlot slot;
    // Two recorders, so that a row can tell which of the two continuations was answered.
    Answers a, b;
    for (Step step : c.steps) {
      switch (step) {
        case Wake: slot.wake(); break;
        case BeginPoll: slot.begin_poll(); break;
        case ParkA: slot.park(&Answers::answer, reinterpret_cast<uint64_t>(&a)); break;
        case ParkB: slot.park(&Answers::answer, reinterpret_cast<uint64_t>(&b)); break;
        case Cancel: slot.cancel(); break;
      }
    }
    EXPECT_EQ(a.codes(), c.a);
    EXPECT_EQ(b.codes(), c.b);
  }
}

TEST(RootFuture, CancelAnswersReadyAndKeepsTheOperationUntilFreed) {
  EventRecorder events;
  auto [sender, receiver] = make_oneshot<int>();
  // The optional lets the test free the future at a chosen point while the recorders and the
  // sender live on.
  std::optional<RootFuture<int>> future(std::in_place, wait_for(std::move(receiver), &events));
  Answers answers;
  answers.poll(*future);
  future->cancel();
  EXPECT_EQ(answers.codes(), Codes{R});
  answers.poll(*future);  // every later poll is ready at once, without running the operation
  EXPECT_EQ(answers.codes(), (Codes{R, R}));
  // Cancelling closes only the slot. The frame still owns the receiver, so the sender sees it
  // alive and no probe event has come.
  EXPECT_TRUE(sender.receiver_alive());
  EXPECT_EQ(events.size(), 0u);

  EXPECT_TRUE(sender.send(1));  // the wake finds a cancelled slot: no answer
  EXPECT_EQ(answers.codes(), (Codes{R, R}));
  EXPECT_EQ(future->complete(), std::unexpected(FutureError::no_result()));
  future.reset();
  // Checked after both complete() and reset(): the single event means that the frame was destroyed
  // once by then.
  EXPECT_EQ(events.events(), std::vector<std::string>{"operation frame destroyed"});
}

TEST(RootFuture, CancelAfterTheOperationFinishedKeepsItsResult) {
  RootFuture<int> future(immediate(3));
  Answers answers;
  answers.poll(future);
  // The result was already stored by the poll, so this cancel has nothing to stop and takes
  // nothing away.
  future.cancel();
  EXPECT_EQ(future.complete(), 3);
}

TEST(RootFuture, FreeingAWaitingOperationDestroysItsFramesAndLateCompletionIsHarmless) {
  EventRecorder events;
  auto [sender, receiver] = make_oneshot<int>();
  Answers answers;
  {
    RootFuture<int> future(wait_for(std::move(receiver), &events));
    answers.poll(future);
  }
  EXPECT_EQ(answers.codes(), Codes{R});  // freeing answered the parked continuation
  EXPECT_EQ(events.events(), std::vector<std::string>{"operation frame destroyed"});
  // The receiver lived in the destroyed frame, so a later send() returns false and reaches no
  // continuation.
  EXPECT_FALSE(sender.receiver_alive());
  std::thread([&sender] { EXPECT_FALSE(sender.send(5)); }).join();
  EXPECT_EQ(answers.codes(), Codes{R});
}

TEST(RootFuture, CompletingBeforeReadyDropsTheOperationAndAnswersItsContinuation) {
  EventRecorder events;
  auto [sender, receiver] = make_oneshot<int>();
  RootFuture<int> future(wait_for(std::move(receiver), &events));
  Answers answers;
  answers.poll(future);
  // Taking the result too early gives none and ends the operation: its frame goes, and the open
  // poll is answered so that no continuation is left waiting.
  EXPECT_EQ(future.complete(), std::unexpected(FutureError::no_result()));
  EXPECT_EQ(answers.codes(), Codes{R});
  EXPECT_EQ(events.events(), std::vector<std::string>{"operation frame destroyed"});
  EXPECT_FALSE(sender.send(5));
}

// The co_return is never reached, but it makes this function a coroutine. The throw therefore
// happens when the task is polled, not in the call that creates it.
Task<int> throws_standard() {
  throw std::runtime_error("boom");
  co_return 0;
}

// An int is not a std::exception, so there is no what() text to carry over.
Task<int> throws_other() {
  throw 42;
  co_return 0;
}

TEST(RootFuture, EscapingFailureCompletesAsFailedWithItsText) {
  struct Case {
    const char* name;
    // A function and not a task, so that each row of the const table makes its own fresh task.
    Task<int> (*make)();
    FutureError expected;
    const char* message;
  };
  const Case cases[] = {
      {"standard exception", &throws_standard, FutureError::failed("boom"), "operation failed: boom"},
      {"anything else", &throws_other, FutureError::failed_without_text(), "operation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RootFuture<int> future(c.make());
    Answers answers;
    answers.poll(future);
    // Polling a failed operation again is answered ready too, and the failure stays stored for
    // complete().
    answers.poll(future);
    EXPECT_EQ(answers.codes(), (Codes{R, R}));
    auto result = future.complete();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(RootFuture, EmptyTasksAndMovedFromFuturesAreAnsweredWithoutRunningAnything) {
  Task<int> task = immediate(1);
  Task<int> taken = std::move(task);
  // `task` gave its coroutine to `taken`, so this root has nothing to run. It still answers ready,
  // and complete() reports a failure, unlike the moved-from future below, which reports no result.
  RootFuture<int> from_empty(std::move(task));  // NOLINT(bugprone-use-after-move)
  Answers answers;
  answers.poll(from_empty);
  EXPECT_EQ(answers.codes(), Codes{R});
  auto result = from_empty.complete();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), FutureError::Kind::Failed);

  RootFuture<int> future(std::move(taken));
  RootFuture<int> moved(std::move(future));
  answers.poll(future);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(answers.codes(), (Codes{R, R}));
  EXPECT_EQ(future.complete(), std::unexpected(FutureError::no_result()));
  // The operation went along with the move and had not run yet, so this poll runs it and yields 1.
  answers.poll(moved);
  EXPECT_EQ(moved.complete(), 1);
}

}  // namespace
}  // namespace corvane::async
