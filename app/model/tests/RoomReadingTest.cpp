// Reading rooms over the parts alone, without a model: the loader's queue and cache step, a room's
// opening beyond the loader's position, and lines found in the loaded logs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/features/HistoryLoader.h"
#include "app/model/features/MessageLookup.h"
#include "app/model/features/RoomOpening.h"
#include "app/model/tests/StandAloneParts.h"

namespace corvane::app::model::testing {
namespace {

// Runs the loader, the room opening and the line lookup over one shared set of histories. The
// loader and the opening write load records and logs there, and the lookup reads the logs. The
// core notes each call as text, so tests can check what was asked and in what order. Nothing is
// signed in until a test calls open, and queued work moves on only when the parts are drained.
struct ReadingBench {
  StandAloneParts parts;
  HistoryLoader loader{parts.session.access(), parts.histories, parts.services};
  RoomOpening opening{parts.session.access(), parts.histories, loader, parts.services.clock};
  MessageLookup lookup{parts.histories};

  static RoomSummary listed(const std::string& room, std::uint64_t lastSeq) {
    RoomSummary made;
    made.roomId = room;
    made.type = RoomType::group;
    made.lastSeq = lastSeq;
    return made;
  }
  // Throws for a room without a record, so a room that was never noted can't pass for one in a
  // default state.
  RoomLoad::Status status(const std::string& room) const { return parts.histories.loads.get().at(room).status; }
  // Compares the whole call text, so a match on "history r2 5" also fixes the position that was
  // read from.
  std::size_t asked(const std::string& call) const {
    return static_cast<std::size_t>(std::count(parts.core->calls.begin(), parts.core->calls.end(), call));
  }
};

TEST(HistoryLoader, WithoutASessionRoomsWaitQueuedAndLoadOnceOneIsOpen) {
  ReadingBench bench;
  // The head at 3 is what makes r1 need a load; with no session open, the drain must leave it
  // waiting.
  bench.loader.noteRoomHeads({ReadingBench::listed("r1", 3)});
  bench.parts.drain();
  EXPECT_EQ(bench.status("r1"), RoomLoad::Status::queued);
  EXPECT_TRUE(bench.parts.core->calls.empty());

  // The cache reaches seq 2 of 3: the service is asked for what lies beyond it.
  bench.parts.core->caches["r1"] = {
      {StandAloneParts::message("r1", 1, "bob"), StandAloneParts::message("r1", 2, "bob")}, 2};
  bench.parts.core->histories["r1"] = {StandAloneParts::message("r1", 3, "carol")};
  bench.parts.open();
  // Takes up the room that was queued before the session existed.
  bench.loader.pump();
  bench.parts.drain();
  EXPECT_EQ(bench.parts.core->calls, (std::vector<std::string>{"cache r1", "history r1 2"}));
  EXPECT_EQ(bench.status("r1"), RoomLoad::Status::done);
  EXPECT_EQ(bench.parts.histories.loads.get().at("r1").after, 3u);
  // The cache's lines are the seed's to show: the loader merges the service's.
  EXPECT_EQ(bench.parts.histories.logs.get().at("r1").lines().size(), 1u);
  EXPECT_EQ(bench.parts.histories.loadActive, 0);
}

TEST(HistoryLoader, ACacheThatReachesTheHeadAsksTheServiceNothingAndAResetDropsWhatWaits) {
  ReadingBench bench;
  bench.parts.open();
  // The cached position equals the listed head, 1 and 1, so no history call may follow.
  bench.parts.core->caches["r1"] = {{StandAloneParts::message("r1", 1, "bob")}, 1};
  bench.loader.noteRoomHeads({ReadingBench::listed("r1", 1)});
  bench.parts.drain();
  EXPECT_EQ(bench.parts.core->calls, std::vector<std::string>{"cache r1"});
  EXPECT_NE(bench.status("r1"), RoomLoad::Status::queued);
  EXPECT_NE(bench.status("r1"), RoomLoad::Status::loading);

  // Started, then the loader starts over before the pool ran the read: nothing is written.
  bench.loader.noteRoomHeads({ReadingBench::listed("r2", 4)});
  // Draining main alone starts r2's load but leaves its cache read pending. The full drain after
  // the reset lets that read finish, and its late result must not bring back a record or a log.
  bench.parts.main.drain();
  bench.loader.reset();
  bench.parts.drain();
  // The reset also drops r1's record, although its load had already ended.
  EXPECT_TRUE(bench.parts.histories.loads.get().empty());
  EXPECT_FALSE(bench.parts.histories.logs.get().contains("r2"));
}

TEST(RoomOpening, AnUnsettledRoomGoesToTheLoaderAndASettledOneReadsBeyondItsPosition) {
  ReadingBench bench;
  bench.parts.open();
  // No record: the loader takes it, forced: its cache step, then the service.
  const auto handed = started(bench.parts, bench.opening.open("r1"));
  ASSERT_TRUE(handed->has_value() && handed->value());
  // Nothing is cached for r1, so the service is read from 0.
  EXPECT_EQ(bench.parts.core->calls, (std::vector<std::string>{"cache r1", "history r1 0"}));
  EXPECT_EQ(bench.status("r1"), RoomLoad::Status::done);

  // A finished load with position and head both at 5 counts as settled, so the opening reads on
  // from 5 itself.
  bench.parts.histories.loads.edit([](std::map<std::string, RoomLoad>& loads) {
    RoomLoad settled;
    settled.status = RoomLoad::Status::done;
    settled.after = 5;
    settled.head = 5;
    loads["r2"] = settled;
  });
  bench.parts.core->histories["r2"] = {StandAloneParts::message("r2", 6, "bob"),
                                       StandAloneParts::message("r2", 7, "bob")};
  const auto opened = started(bench.parts, bench.opening.open("r2"));
  ASSERT_TRUE(opened->has_value() && opened->value());
  EXPECT_EQ(bench.asked("history r2 5"), 1u);
  EXPECT_EQ(bench.parts.histories.loads.get().at("r2").after, 7u);
  EXPECT_EQ(bench.parts.histories.loads.get().at("r2").head, 7u);
  EXPECT_EQ(bench.parts.histories.logs.get().at("r2").lines().size(), 2u);
  // Both openings count, including the one handed to the loader.
  EXPECT_EQ(bench.opening.begun(), 2u);
}

TEST(RoomOpening, OlderPagesAreAskedOnlyForALogWithMoreHistory) {
  ReadingBench bench;
  bench.parts.open();
  const auto nothing = started(bench.parts, bench.opening.loadOlder("r1"));
  // Having nothing to load is a success, not a failure.
  ASSERT_TRUE(nothing->has_value() && nothing->value());
  EXPECT_TRUE(bench.parts.core->calls.empty()) << "no log, nothing asked";
}

TEST(MessageLookup, FindsALineByItsIdInItsRoomOnly) {
  ReadingBench bench;
  RoomLog log;
  log.mergeMessages(std::vector<bridge::ChatMessage>{StandAloneParts::message("r1", 1, "bob"),
                                                     StandAloneParts::message("r1", 2, "carol")},
                    Instant{});
  bench.parts.histories.logs.set({{"r1", log}});
  // The made messages take their id from their seq, so m2 is carol's line.
  const std::optional<Line> found = bench.lookup.line("r1", "m2");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user, "carol");
  EXPECT_FALSE(bench.lookup.line("r1", "m9"));
  // The id exists, but in r1: the room has to match as well.
  EXPECT_FALSE(bench.lookup.line("r2", "m2"));
  EXPECT_EQ(bench.lookup.search("hi").size(), 2u);
  EXPECT_TRUE(bench.lookup.search("absent").empty());
}

}  // namespace
}  // namespace corvane::app::model::testing
