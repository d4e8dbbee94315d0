#include "async/async_mutex.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/oneshot.h"
#include "async/root_future.h"
#include "async/testing/event_recorder.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"

namespace corvane::async {
namespace {

using testing::EventRecorder;
using testing::FakeTransport;
using testing::LoopFuture;
using testing::TestLoop;
using Events = std::vector<std::string>;

// Holds the lock across a sleep, the way a room's operation holds the room across its awaits.
Task<void> use_room(AsyncMutex* room, FakeTransport* transport, EventRecorder* events, std::string name) {
  AsyncMutex::Guard guard = co_await room->lock();
  events->record(name + " in");
  co_await transport->sleep(10);
  events->record(name + " out");
}

class AsyncMutexTest : public ::testing::Test {
 protected:
  LoopFuture<void> spawn_user(const std::string& name) {
    return loop.spawn(use_room(&room, &transport, &events, name));
  }
  // Lets the current holder's sleep end and runs until everyone waits again.
  void next_turn() {
    transport.advance_sleeps(10);
    loop.run_until_idle();
  }

  TestLoop loop;
  FakeTransport transport;
  EventRecorder events;
  AsyncMutex room;
};

TEST_F(AsyncMutexTest, GrantsTheLockInArrivalOrderAcrossAwaits) {
  auto a = spawn_user("a");
  auto b = spawn_user("b");
  auto c = spawn_user("c");
  loop.run_until_idle();
  EXPECT_EQ(events.take(), Events{"a in"});
  EXPECT_EQ(room.waiting(), 2u);
  next_turn();
  EXPECT_EQ(events.take(), (Events{"a out", "b in"}));
  next_turn();
  EXPECT_EQ(events.take(), (Events{"b out", "c in"}));
  next_turn();
  EXPECT_EQ(events.take(), Events{"c out"});
  EXPECT_FALSE(room.locked());
  EXPECT_TRUE(a.ready() && b.ready() && c.ready());
  EXPECT_EQ(loop.contract_breaches(), 0u);
}

TEST_F(AsyncMutexTest, DroppedWaiterLeavesTheQueue) {
  auto a = spawn_user("a");
  std::optional<LoopFuture<void>> b(spawn_user("b"));
  auto c = spawn_user("c");
  loop.run_until_idle();
  EXPECT_EQ(room.waiting(), 2u);
  b.reset();
  EXPECT_EQ(room.waiting(), 1u);
  next_turn();
  next_turn();
  EXPECT_EQ(events.take(), (Events{"a in", "a out", "c in", "c out"}));
  EXPECT_FALSE(room.locked());
}

TEST_F(AsyncMutexTest, WaiterDroppedAfterBeingHandedTheLockPassesItOn) {
  std::optional<LoopFuture<void>> a(spawn_user("a"));
  std::optional<LoopFuture<void>> b(spawn_user("b"));
  auto c = spawn_user("c");
  loop.run_until_idle();
  a.reset();  // hands the lock to b, which is woken but not polled yet
  EXPECT_TRUE(room.locked());
  EXPECT_EQ(room.waiting(), 1u);
  b.reset();  // b never took the lock: it goes on to c
  loop.run_until_idle();
  EXPECT_EQ(events.take(), (Events{"a in", "c in"}));
  next_turn();
  EXPECT_FALSE(room.locked());
}

TEST_F(AsyncMutexTest, NewcomerCannotOvertakeAWaiterThatWasHandedTheLock) {
  std::optional<LoopFuture<void>> a(spawn_user("a"));
  auto b = spawn_user("b");
  loop.run_until_idle();
  a.reset();  // the lock goes to b, not yet polled
  // A newcomer that asks before b has run queues behind it.
  RootFuture<void> newcomer(use_room(&room, &transport, &events, "newcomer"));
  newcomer.poll([](uint64_t, int8_t) {}, 0);
  EXPECT_EQ(room.waiting(), 1u);
  loop.run_until_idle();
  EXPECT_EQ(events.take(), (Events{"a in", "b in"}));
}

TEST_F(AsyncMutexTest, HolderDroppedWhileHoldingReleasesTheLock) {
  std::optional<LoopFuture<void>> a(spawn_user("a"));
  auto b = spawn_user("b");
  loop.run_until_idle();
  a.reset();  // its frame, and the guard in it, are destroyed
  loop.run_until_idle();
  EXPECT_EQ(events.take(), (Events{"a in", "b in"}));
  next_turn();
  EXPECT_FALSE(room.locked());
}

}  // namespace
}  // namespace corvane::async
