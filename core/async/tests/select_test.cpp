/*
 * Checks that select() gives the awaiting task the first branch to finish, as a variant whose
 * index names the winner, and drops the other. Most tests spawn a coroutine on a TestLoop, run it
 * until idle so that its branches park, complete one branch, run the loop again and take the
 * result. Sleeps end only when the test advances them, which fixes the winner. The tests also
 * check what the loser leaves behind, such as a receiver, a pending sleep or a place in a lock
 * queue.
 */
#include "async/select.h"

#include <expected>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "async/async_mutex.h"
#include "async/host_operation.h"
#include "async/oneshot.h"
#include "async/testing/event_recorder.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"
#include "probe.h"

namespace corvane::async {
namespace {

using testing::EventRecorder;
using testing::FakeTransport;
using testing::TestLoop;

// What an operation waiting for a socket answer with a time-out reports.
using Outcome = std::expected<std::string, std::string>;

// Index 1 means the sleep ended first. Index 0 alone does not mean an answer: the receiver can
// also end without a value, which is reported as "closed".
Task<Outcome> answer_or_timeout(Receiver<std::string> answer, FakeTransport* transport, uint64_t timeout_ms) {
  auto first = co_await select(std::move(answer), transport->sleep(timeout_ms));
  if (first.index() == 1) co_return std::unexpected("timed out");
  auto& received = std::get<0>(first);
  if (!received) co_return std::unexpected("closed");
  co_return *received;
}

TEST(Select, SleepThatEndsFirstWinsAndTheLateAnswerIsIgnored) {
  TestLoop loop;
  FakeTransport transport;
  auto [answer, receiver] = make_oneshot<std::string>();
  auto op = loop.spawn(answer_or_timeout(std::move(receiver), &transport, 5000));
  loop.run_until_idle();
  EXPECT_EQ(transport.pending_sleeps(), std::vector<uint64_t>{5000});

  transport.advance_clock(60'000);  // the clock does not end sleeps
  // 4999 of the 5000 ms leave the sleep pending, so the loop has nothing to poll; the last one
  // ends it and causes exactly one poll.
  transport.advance_sleeps(4999);
  EXPECT_EQ(loop.run_until_idle(), 0u);
  EXPECT_EQ(transport.advance_sleeps(1), 1u);
  EXPECT_EQ(loop.run_until_idle(), 1u);
  ASSERT_TRUE(op.ready());
  // There are two layers here: value() passes only if the operation itself did not fail, and the
  // time-out is an error inside its ordinary result.
  EXPECT_EQ(op.take().value(), std::unexpected("timed out"));

  // The losing receiver is gone, so the late send returns false and wakes nothing.
  EXPECT_FALSE(answer.receiver_alive());
  EXPECT_FALSE(answer.send("too late"));
  EXPECT_EQ(loop.run_until_idle(), 0u);
  EXPECT_EQ(loop.contract_breaches(), 0u);
}

TEST(Select, AnswerThatComesFirstWinsAndTheSleepIsDeregistered) {
  TestLoop loop;
  FakeTransport transport;
  auto [answer, receiver] = make_oneshot<std::string>();
  auto op = loop.spawn(answer_or_timeout(std::move(receiver), &transport, 5000));
  loop.run_until_idle();
  EXPECT_TRUE(answer.send("ok"));
  loop.run_until_idle();
  EXPECT_EQ(op.take().value(), "ok");

  EXPECT_TRUE(transport.pending_sleeps().empty());
  EXPECT_EQ(transport.advance_sleeps(5000), 0u);  // the loser's sleep ends with no one waiting
  EXPECT_EQ(loop.run_until_idle(), 0u);
  EXPECT_EQ(loop.contract_breaches(), 0u);
}

Task<size_t> index_of_first_fetch(FakeTransport* transport) {
  auto first =
      co_await select(transport->fetch("GET", "/a", std::nullopt), transport->fetch("GET", "/b", std::nullopt));
  co_return first.index();
}

TEST(Select, WhenBothAreReadyTheFirstWinsAndTheSecondNeverStarts) {
  TestLoop loop;
  FakeTransport transport;
  transport.script(testing::HttpAnswer{200, "first"});
  // With a second answer scripted, the other fetch could complete too if it started; the single
  // recorded request shows that it did not.
  transport.script(testing::HttpAnswer{200, "second"});
  auto op = loop.spawn(index_of_first_fetch(&transport));
  loop.run_until_idle();
  EXPECT_EQ(op.take().value(), 0u);
  ASSERT_EQ(transport.requests().size(), 1u);
  EXPECT_EQ(transport.requests()[0].path, "/a");
}

// The name given to the probe tells in the event list which branch's frame was destroyed.
Task<int> wait_with_probe(Receiver<int> receiver, EventRecorder* events, std::string name) {
  Probe probe(events, name);
  auto value = co_await std::move(receiver);
  co_return value.value_or(-1);
}

Task<int> first_of_two(Task<int> a, Task<int> b, EventRecorder* events) {
  auto first = co_await select(std::move(a), std::move(b));
  // Recorded straight after the await, so a frame event listed later would mean that the frame
  // outlived the select.
  events->record("select returned");
  // Both alternatives are int, so they must be read by index; std::get<int> would not compile
  // here.
  co_return first.index() == 0 ? std::get<0>(first) : std::get<1>(first);
}

TEST(Select, LoserFramesAreDestroyedBeforeTheAwaitingTaskResumes) {
  TestLoop loop;
  EventRecorder events;
  auto [send_a, receive_a] = make_oneshot<int>();
  auto [send_b, receive_b] = make_oneshot<int>();
  auto op = loop.spawn(first_of_two(wait_with_probe(std::move(receive_a), &events, "a"),
                                    wait_with_probe(std::move(receive_b), &events, "b"), &events));
  loop.run_until_idle();
  EXPECT_TRUE(send_b.send(2));
  loop.run_until_idle();
  EXPECT_EQ(op.take().value(), 2);
  // The winner b goes first, when it finishes, then the waiting loser a, and only then does the
  // awaiting task run on.
  EXPECT_EQ(events.events(), (std::vector<std::string>{"b destroyed", "a destroyed", "select returned"}));
  EXPECT_FALSE(send_a.receiver_alive());
}

Task<std::string> lock_or_give_up(AsyncMutex* mutex, FakeTransport* transport) {
  auto first = co_await select(mutex->lock(), transport->sleep(100));
  co_return first.index() == 0 ? "locked" : "gave up";
}

// The guard lives in this frame, so the mutex stays locked until `release` is sent and the
// coroutine ends.
Task<void> hold(AsyncMutex* mutex, Receiver<void> release) {
  AsyncMutex::Guard guard = co_await mutex->lock();
  co_await std::move(release);
}

TEST(Select, LosingLockRequestLeavesTheQueue) {
  TestLoop loop;
  FakeTransport transport;
  AsyncMutex mutex;
  auto [release, released] = make_oneshot<void>();
  // Spawned first so that it takes the mutex, which leaves the other operation's request queued.
  auto holder = loop.spawn(hold(&mutex, std::move(released)));
  auto op = loop.spawn(lock_or_give_up(&mutex, &transport));
  loop.run_until_idle();
  EXPECT_EQ(mutex.waiting(), 1u);
  transport.advance_sleeps(100);
  loop.run_until_idle();
  EXPECT_EQ(op.take().value(), "gave up");
  EXPECT_EQ(mutex.waiting(), 0u);
  // The abandoned request has left the queue, so nobody takes the lock after the holder and the
  // mutex ends unlocked.
  release.send();
  loop.run_until_idle();
  EXPECT_TRUE(holder.ready());
  EXPECT_FALSE(mutex.locked());
}

// The received value is ignored; awaiting it lets the test choose when the branch fails.
Task<int> fails_after(Receiver<int> receiver) {
  co_await std::move(receiver);
  throw std::runtime_error("branch failed");
}

TEST(Select, FailureOfTheWinnerReachesTheAwaitingTask) {
  TestLoop loop;
  EventRecorder events;
  auto [send_a, receive_a] = make_oneshot<int>();
  auto [send_b, receive_b] = make_oneshot<int>();
  auto op = loop.spawn(
      first_of_two(fails_after(std::move(receive_a)), wait_with_probe(std::move(receive_b), &events, "b"), &events));
  loop.run_until_idle();
  send_a.send(1);
  loop.run_until_idle();
  auto result = op.take();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FutureError::failed("branch failed"));
  // There is no "select returned" event because the exception leaves the co_await before that
  // line, yet the loser's frame is still destroyed.
  EXPECT_EQ(events.events(), std::vector<std::string>{"b destroyed"});
}

// Returns 0 or 1 for the inner winner and 2 if the outer sleep ends first, so each outcome has its
// own number.
Task<size_t> nested(Receiver<int> a, Receiver<int> b, FakeTransport* transport) {
  auto outer = co_await select(select(std::move(a), std::move(b)), transport->sleep(10));
  if (outer.index() == 1) co_return 2;
  co_return std::get<0>(outer).index();
}

TEST(Select, SelectsNest) {
  TestLoop loop;
  FakeTransport transport;
  auto [send_a, receive_a] = make_oneshot<int>();
  auto [send_b, receive_b] = make_oneshot<int>();
  auto op = loop.spawn(nested(std::move(receive_a), std::move(receive_b), &transport));
  loop.run_until_idle();
  send_b.send(0);
  loop.run_until_idle();
  // The 1 is the index of b, not the 0 that was sent. Both levels then drop their losers: receiver
  // a and the sleep.
  EXPECT_EQ(op.take().value(), 1u);
  EXPECT_FALSE(send_a.receiver_alive());
  EXPECT_TRUE(transport.pending_sleeps().empty());
}

}  // namespace
}  // namespace corvane::async
