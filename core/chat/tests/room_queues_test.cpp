// The rooms' frame queues: one owner per room, rooms claimed in the order they became ready,
// entries dropped once empty, the bound on queued bytes and the replay points it leaves.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "chat/frames.h"
#include "chat/room_queues.h"

namespace corvane::chat {
namespace {

// Drives RoomQueues through a room's cycle: push makes it ready, claim gives it an owner, take
// hands that owner one frame at a time, and release gives the room back. Timers are kept per room
// beside the frames. The bound tests fill the queues to their byte limit and follow what an
// overflow leaves: no frames, pushes ignored until resume, and a point per room to replay from.
// queued_frame dereferences the parse result and expects a ForRoomFrame, so its text must be a
// frame for a room.
RoomFrame queued_frame(const std::string& text) { return std::get<ForRoomFrame>(*parse_frame(text)).frame; }

// The frame's own room is r whatever room it is pushed under; the queues go by the room given to
// push.
RoomFrame record_at(std::uint64_t seq) {
  return queued_frame(R"({"type":"record","room":"r","seq":)" + std::to_string(seq) + "}");
}

// Releases nothing, so every room returned is still owned afterwards.
std::vector<std::string> claim_all(RoomQueues& queues) {
  std::vector<std::string> claimed;
  while (auto room = queues.claim()) claimed.push_back(*room);
  return claimed;
}

TEST(RoomQueuesClaiming, RoomsAreClaimedOnceEachInTheOrderTheyBecameReady) {
  RoomQueues queues;
  // b is pushed twice but becomes ready once, at its first push, which gives the order b, a, c.
  for (const char* room : {"b", "a", "b", "c"}) {
    ASSERT_EQ(queues.push(room, record_at(1), 10), RoomQueues::Pushed::Queued);
  }
  EXPECT_EQ(claim_all(queues), (std::vector<std::string>{"b", "a", "c"}));
  // An owned room's new frames go to its owner: it is not claimed a second time.
  ASSERT_EQ(queues.push("a", record_at(2), 10), RoomQueues::Pushed::Queued);
  EXPECT_EQ(queues.claim(), std::nullopt);
  EXPECT_FALSE(queues.idle("a"));
  ASSERT_TRUE(queues.take("a"));
  ASSERT_TRUE(queues.take("a"));
  // The take that finds nothing also ends the ownership: release is not called, yet the room is
  // idle afterwards.
  EXPECT_EQ(queues.take("a"), std::nullopt);
  EXPECT_TRUE(queues.idle("a"));
}

TEST(RoomQueuesClaiming, AReleasedRoomWithFramesLeftIsReadyAgainBehindTheOthers) {
  RoomQueues queues;
  ASSERT_EQ(queues.push("a", record_at(1), 10), RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.push("a", record_at(2), 10), RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.claim(), "a");
  ASSERT_EQ(queues.take("a"), record_at(1));
  ASSERT_EQ(queues.push("b", record_at(1), 10), RoomQueues::Pushed::Queued);
  // A frame is still queued, so a becomes ready again. b became ready while a was owned and
  // therefore comes first.
  queues.release("a");
  EXPECT_EQ(claim_all(queues), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(queues.take("a"), record_at(2));
}

TEST(RoomQueuesClaiming, EntriesGoOnceTheyHoldNothingAndTimersKeepThem) {
  RoomQueues queues;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(queues.push("room-" + std::to_string(i), record_at(1), 10), RoomQueues::Pushed::Queued);
  }
  queues.add_timer("room-7", {500, 3});
  while (auto room = queues.claim()) {
    while (queues.take(*room)) {
    }
  }
  // 999 of the 1000 entries are gone; room-7 has no frames either, but its timer keeps it.
  EXPECT_EQ(queues.rooms(), 1U);
  EXPECT_EQ(queues.queued_bytes(), 0U);
  EXPECT_EQ(queues.take_due("room-7", 499), std::nullopt);
  EXPECT_EQ(queues.rooms(), 1U);
  EXPECT_EQ(queues.take_due("room-7", 500), (RoomQueues::Timer{500, 3}));
  EXPECT_EQ(queues.rooms(), 0U);
}

TEST(RoomQueuesTimers, TheLastDueTimerStandsForAllDueOnesAndLaterOnesStay) {
  RoomQueues queues;
  queues.add_timer("r", {100, 1});
  queues.add_timer("r", {300, 2});
  queues.add_timer("r", {200, 3});
  // At 250 the timers for 100 and 200 are due. One call returns the later one and removes both, so
  // the next call finds nothing while 300 still waits.
  EXPECT_EQ(queues.take_due("r", 250), (RoomQueues::Timer{200, 3}));
  EXPECT_EQ(queues.take_due("r", 250), std::nullopt);
  EXPECT_EQ(queues.take_due("r", 300), (RoomQueues::Timer{300, 2}));
  EXPECT_EQ(queues.take_due("other", 300), std::nullopt);
}

// Room for exactly three frames of 100 bytes of text.
constexpr std::size_t kThreeFrames = 3 * (100 + RoomQueues::kFrameOverheadBytes);

TEST(RoomQueuesBound, AFramePastTheBoundDropsEveryQueuedFrameUntilResumed) {
  RoomQueues queues(kThreeFrames);
  ASSERT_EQ(queues.push("a", record_at(5), 100), RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.push("a", record_at(6), 100), RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.claim(), "a");
  ASSERT_EQ(queues.take("a"), record_at(5));  // in hand: its owner works it off
  // The take gave its bytes back, so a's second frame with those of b and c fills the bound
  // exactly, which is allowed. The frame for d is one too many.
  ASSERT_EQ(queues.push("b", record_at(9), 100), RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.push("c", record_at(2), 100), RoomQueues::Pushed::Queued);
  EXPECT_EQ(queues.push("d", record_at(4), 100), RoomQueues::Pushed::Overflowed);

  EXPECT_EQ(queues.queued_bytes(), 0U);
  EXPECT_TRUE(queues.frames("a").empty());
  EXPECT_EQ(queues.claim(), std::nullopt);
  EXPECT_EQ(queues.take("a"), std::nullopt);  // the owner finds nothing left
  EXPECT_EQ(queues.push("b", record_at(7), 100), RoomQueues::Pushed::Ignored);
  EXPECT_EQ(queues.rooms(), 0U);

  queues.resume();
  EXPECT_EQ(queues.push("e", record_at(1), 100), RoomQueues::Pushed::Queued);
  EXPECT_EQ(queues.claim(), "e");
}

TEST(RoomQueuesBound, OneFrameLargerThanTheWholeBoundOverflowsAnEmptyQueue) {
  RoomQueues queues(kThreeFrames);
  // A plain sum of SIZE_MAX and the overhead would wrap round to a small number; the frame must
  // count as too large all the same.
  EXPECT_EQ(queues.push("a", record_at(1), SIZE_MAX), RoomQueues::Pushed::Overflowed);
  queues.resume();
  // Text and overhead together are exactly the bound and fit. The next frame has 0 bytes of text
  // but still costs its overhead, so it overflows.
  EXPECT_EQ(queues.push("a", record_at(1), kThreeFrames - RoomQueues::kFrameOverheadBytes),
            RoomQueues::Pushed::Queued);
  EXPECT_EQ(queues.push("a", record_at(2), 0), RoomQueues::Pushed::Overflowed);
}

TEST(RoomQueuesBound, ReplayPointsAreTheEarliestDroppedPointOfEachRoom) {
  RoomQueues queues(kThreeFrames);
  ASSERT_EQ(queues.push("rec", record_at(9), 100), RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.push("more", queued_frame(R"({"type":"fetch-more","room":"more","fromSeq":40})"), 100),
            RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.push("welcome", queued_frame(R"({"type":"welcome","room":"welcome"})"), 100),
            RoomQueues::Pushed::Queued);
  ASSERT_EQ(queues.push("rec", record_at(12), 100), RoomQueues::Pushed::Overflowed);
  // While dropping, later frames only move their room's point back.
  ASSERT_EQ(queues.push("welcome", record_at(30), 100), RoomQueues::Pushed::Ignored);
  ASSERT_EQ(queues.push("first", record_at(0), 100), RoomQueues::Pushed::Ignored);
  ASSERT_EQ(queues.push("rec", record_at(3), 100), RoomQueues::Pushed::Ignored);

  // A record's point is the seq before its own: rec lost 9, 12 and 3, which gives 2, and welcome's
  // record 30 gives 29. A fetch-more gives its fromSeq, 40. A record at 0 stays at 0 instead of
  // wrapping below it.
  const RoomQueues::ReplayPoints expected{{"first", 0}, {"more", 40}, {"rec", 2}, {"welcome", 29}};
  RoomQueues::ReplayPoints points = queues.take_replay_points();
  EXPECT_EQ(points, expected);
  // Taking the points clears them but does not resume the queues, so the pushes below are still
  // ignored.
  EXPECT_TRUE(queues.take_replay_points().empty());

  // Points handed back (a hello that failed) merge with newer ones, the earlier point winning.
  ASSERT_EQ(queues.push("rec", record_at(2), 100), RoomQueues::Pushed::Ignored);
  ASSERT_EQ(queues.push("more", record_at(50), 100), RoomQueues::Pushed::Ignored);
  queues.put_back(points);
  // For rec the new record 2 gives 1, which beats the 2 handed back. For more the new record gives
  // 49, so the 40 handed back wins.
  const RoomQueues::ReplayPoints merged{{"first", 0}, {"more", 40}, {"rec", 1}, {"welcome", 29}};
  EXPECT_EQ(queues.take_replay_points(), merged);
}

}  // namespace
}  // namespace corvane::chat
