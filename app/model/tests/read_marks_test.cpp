// A room list read again from the service keeps the read marks this device already holds, so a
// room that was read stays read, and the unread rule still sees what is new.
#include "app/model/values/ReadMarks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/RoomFilter.h"

namespace corvane::app::model {
namespace {

// Fills RoomSummary by position, so the values must keep the order of its fields. Only the id and
// the three sequence numbers vary, since these are what the merge and the unread rule are tested
// on.
RoomSummary listedRoom(const std::string& id, std::uint64_t lastSeq, std::optional<std::uint64_t> lastRecordSeq,
                       std::optional<std::uint64_t> readSeq) {
  return RoomSummary{id, RoomType::group, "full", "active", std::nullopt, 1, lastSeq, lastRecordSeq, readSeq};
}

// The mark kept is the larger of the held and the listed one, and a missing mark loses to a
// present one: held 5 with listed 3 gives 5, held 3 with listed 8 gives 8.
TEST(ReadMarks, AListFromTheServiceNeverMovesAMarkBackNorHidesWhatIsNew) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> held;      // this device's mark before the list came
    std::uint64_t lastSeq;                  // the list's
    // When set, this number decides unread instead of lastSeq. In "commits after the newest
    // message" lastSeq is 5, but 3 is not above the mark 3, so the room is read.
    std::optional<std::uint64_t> lastRecordSeq;
    std::optional<std::uint64_t> listed;    // the list's mark
    std::optional<std::uint64_t> readSeq;   // the mark after
    bool unread;
  };
  const Case cases[] = {
      {"the read frame still on its way", 5, 5, std::nullopt, std::nullopt, 5, false},
      {"the service an older mark", 5, 5, std::nullopt, 3, 5, false},
      {"read on another device since", 3, 8, std::nullopt, 8, 8, false},
      {"the same mark", 5, 5, std::nullopt, 5, 5, false},
      {"something new since the mark", 5, 6, std::nullopt, 5, 5, true},
      {"something new and no mark at the service", 5, 6, std::nullopt, std::nullopt, 5, true},
      {"never read here", std::nullopt, 4, std::nullopt, std::nullopt, std::nullopt, true},
      {"never read here, read elsewhere", std::nullopt, 4, std::nullopt, 4, 4, false},
      {"commits after the newest message", std::nullopt, 5, 3, 3, 3, false},
      {"only commits", std::nullopt, 2, 0, std::nullopt, std::nullopt, false},
      {"a message after the commits", 3, 6, 6, 3, 3, true},
  };
  for (const Case& each : cases) {
    // The held room has lastSeq 1, which no case lists, so returning the held summary instead of
    // the listed one would fail the lastSeq check below.
    const std::vector<RoomSummary> held{listedRoom("r", 1, std::nullopt, each.held)};
    const std::vector<RoomSummary> kept =
        keepReadMarks({listedRoom("r", each.lastSeq, each.lastRecordSeq, each.listed)}, held);
    ASSERT_EQ(kept.size(), 1u) << each.name;
    EXPECT_EQ(kept[0].readSeq, each.readSeq) << each.name;
    EXPECT_EQ(kept[0].lastSeq, each.lastSeq) << each.name << ": the list's own numbers stay";
    EXPECT_EQ(kept[0].lastRecordSeq, each.lastRecordSeq) << each.name;
    EXPECT_EQ(isUnread(kept[0]), each.unread) << each.name;
  }
}

TEST(ReadMarks, OnlyTheSameRoomsMarkCountsAndTheListKeepsItsRoomsAndOrder) {
  // The listed mark for "a" is 1, below both held marks, so the result shows which entry was used:
  // 9 is the first, 2 would be the last.
  const std::vector<RoomSummary> held{listedRoom("a", 9, std::nullopt, 9), listedRoom("gone", 7, std::nullopt, 7),
                                      listedRoom("a", 9, std::nullopt, 2)};
  const std::vector<RoomSummary> kept = keepReadMarks(
      {listedRoom("new", 4, std::nullopt, std::nullopt), listedRoom("a", 9, std::nullopt, 1)}, held);
  ASSERT_EQ(kept.size(), 2u) << "a room gone from the list stays gone";
  EXPECT_EQ(kept[0].roomId, "new");
  EXPECT_EQ(kept[0].readSeq, std::nullopt) << "no other room's mark";
  EXPECT_EQ(kept[1].roomId, "a");
  EXPECT_EQ(kept[1].readSeq, 9u) << "the first of a repeated id, as lookups by id find";
  EXPECT_TRUE(keepReadMarks({}, held).empty());
}

}  // namespace
}  // namespace corvane::app::model
