/*
 * Checks the one-shot channel, and the host operation that hands its Sender to a start function.
 * Most channel tests put the receiver into a spawned coroutine and send before or after its first
 * poll, while poll counts show whether it had to wait. The host tests do the same with a played
 * host that answers at once, later or not at all. Dropping either end is covered too: a lost
 * sender gives Closed, and a lost receiver makes send return false.
 */
#include "async/oneshot.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/host_operation.h"
#include "async/task.h"
#include "async/testing/event_recorder.h"
#include "async/testing/test_loop.h"

namespace corvane::async {
namespace {

using testing::EventRecorder;
using testing::TestLoop;

// Takes the receiver by value so that the coroutine frame owns it and the test's local is left
// moved-from.
template <class T>
Task<std::expected<T, Closed>> receive(Receiver<T> receiver) {
  co_return co_await std::move(receiver);
}

TEST(OneShot, ValueSentBeforeTheAwaitIsTakenWithoutWaiting) {
  TestLoop loop;
  auto [sender, receiver] = make_oneshot<std::string>();
  EXPECT_TRUE(sender.send("hello"));
  auto op = loop.spawn(receive(std::move(receiver)));
  // A single poll both starts the operation and finishes it; a second would mean that it had
  // waited for a value already there.
  EXPECT_EQ(loop.run_until_idle(), 1u);
  EXPECT_EQ(op.take().value(), "hello");
}

TEST(OneShot, ValueSentLaterWakesTheWaitingOperation) {
  TestLoop loop;
  auto [sender, receiver] = make_oneshot<std::string>();
  auto op = loop.spawn(receive(std::move(receiver)));
  loop.run_until_idle();
  EXPECT_FALSE(op.ready());
  EXPECT_TRUE(sender.send("later"));
  EXPECT_EQ(loop.run_until_idle(), 1u);
  EXPECT_EQ(op.take().value(), "later");
  EXPECT_EQ(loop.contract_breaches(), 0u);
}

TEST(OneShot, DroppedSenderGivesClosed) {
  for (const bool while_waiting : {false, true}) {
    SCOPED_TRACE(while_waiting ? "dropped while the receiver waits" : "dropped before the await");
    TestLoop loop;
    auto [sender, receiver] = make_oneshot<int>();
    // An optional lets the test drop the sender at a chosen point; the binding itself would live
    // until the end of the loop body.
    std::optional<Sender<int>> kept(std::move(sender));
    if (!while_waiting) kept.reset();
    auto op = loop.spawn(receive(std::move(receiver)));
    loop.run_until_idle();
    // Does the drop in the waiting case; in the other the optional is already empty and this
    // changes nothing.
    kept.reset();
    loop.run_until_idle();
    ASSERT_TRUE(op.ready());
    EXPECT_EQ(op.take().value(), std::unexpected(Closed{}));
  }
}

TEST(OneShot, SendingAfterTheReceiverIsGoneOrASecondTimeIsRefused) {
  auto [sender, receiver] = make_oneshot<int>();
  EXPECT_TRUE(sender.receiver_alive());
  { Receiver<int> gone = std::move(receiver); }
  // The block above moved the receiver into a local that was destroyed at its closing brace.
  EXPECT_FALSE(sender.receiver_alive());
  EXPECT_FALSE(sender.send(1));

  auto [twice, taker] = make_oneshot<int>();
  EXPECT_TRUE(twice.send(1));
  // taker is still alive, so this refusal comes from the value already sent and not from a missing
  // receiver.
  EXPECT_FALSE(twice.send(2));
}

TEST(OneShot, CarriesMoveOnlyValuesAndNothing) {
  TestLoop loop;
  auto [sender, receiver] = make_oneshot<std::unique_ptr<int>>();
  auto [signal, signalled] = make_oneshot<void>();
  auto value = loop.spawn(receive(std::move(receiver)));
  auto done = loop.spawn(receive(std::move(signalled)));
  loop.run_until_idle();
  EXPECT_TRUE(sender.send(std::make_unique<int>(5)));
  EXPECT_TRUE(signal.send());
  loop.run_until_idle();
  auto taken = value.take().value();
  // Two checks in one: the channel delivered a value, and the unique_ptr inside it is not null.
  // Only then is the double dereference below valid.
  ASSERT_TRUE(taken.has_value() && *taken);
  EXPECT_EQ(**taken, 5);
  EXPECT_TRUE(done.take().value().has_value());
}

TEST(OneShot, ValueSentFromAnotherThreadReachesTheLoop) {
  TestLoop loop;
  auto [sender, receiver] = make_oneshot<int>();
  auto op = loop.spawn(receive(std::move(receiver)));
  loop.run_until_idle();
  // The thread's closure owns the sender, so the channel cannot close before the send.
  std::thread completer([sender = std::move(sender)]() mutable { sender.send(17); });
  EXPECT_TRUE(loop.run_until_ready(op));
  completer.join();
  EXPECT_EQ(op.take().value(), 17);
}

// A host operation whose host is played by the test: it records each start and keeps the
// completion handle, or completes at once when told to.
struct FakeHost {
  EventRecorder events;
  std::vector<Sender<int>> pending;
  // Must be set before the operation's first poll, when the start function reads it; if empty, the
  // Sender goes to pending.
  std::optional<int> answer_at_once;
};

Task<std::expected<int, Closed>> call_host(FakeHost* host) {
  auto start = [host](Sender<int> done) {
    host->events.record("started");
    if (host->answer_at_once) {
      // Completes inside the start function, before the operation has had a chance to wait.
      done.send(*host->answer_at_once);
    } else {
      host->pending.push_back(std::move(done));
    }
  };
  co_return co_await host_operation<int>(std::move(start));
}

TEST(HostOperation, StartsInTheFirstPollAndMayCompleteBeforeStartReturns) {
  TestLoop loop;
  FakeHost host;
  host.answer_at_once = 3;
  auto op = loop.spawn(call_host(&host));
  EXPECT_EQ(host.events.size(), 0u);
  // One poll covers start, completion and result, though the answer came before the start function
  // returned.
  EXPECT_EQ(loop.run_until_idle(), 1u);
  EXPECT_EQ(host.events.events(), std::vector<std::string>{"started"});
  EXPECT_EQ(op.take().value(), 3);
}

TEST(HostOperation, HostThatDropsTheCompletionGivesClosed) {
  TestLoop loop;
  FakeHost host;
  auto op = loop.spawn(call_host(&host));
  loop.run_until_idle();
  ASSERT_EQ(host.pending.size(), 1u);
  // Destroying the stored Sender without a send is how this host abandons the operation.
  host.pending.clear();
  loop.run_until_idle();
  EXPECT_EQ(op.take().value(), std::unexpected(Closed{}));
}

TEST(HostOperation, CompletionAfterTheOperationWasFreedGoesNowhere) {
  TestLoop loop;
  FakeHost host;
  {
    // Freed at the end of this block, while the host still keeps its Sender.
    auto op = loop.spawn(call_host(&host));
    loop.run_until_idle();
  }
  ASSERT_EQ(host.pending.size(), 1u);
  EXPECT_FALSE(host.pending[0].receiver_alive());
  // Joined at once, so the send has finished before the checks that it woke nothing and left no
  // stray answer.
  std::thread([&host] { EXPECT_FALSE(host.pending[0].send(4)); }).join();
  EXPECT_EQ(loop.run_until_idle(), 0u);
  EXPECT_EQ(loop.contract_breaches(), 0u);
}

}  // namespace
}  // namespace corvane::async
