// Reading a room's log page by page: following the cursor, the oldest offered seq, commits applied,
// absorbed or failed, messages opened in their place; and the history operation over it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/history_fixture.h"

namespace corvane::chat {
namespace {
using testing::kHello;
using testing::seqs;

using testing::HistoryWorld;

// Reads a scripted log through the client and checks what comes back. HistoryWorld founds the room
// with bob in it, makes his messages and commits, and serves one page per `after` value; pages
// have to be set before the reading starts. A reading follows nextSeq until a page has none, opens
// messages with the room's keys and applies commits that fit the room's epoch. The tests of
// history() also cover the cache it fills and the founded list it empties.
class HistoryPages : public HistoryWorld, public ::testing::Test {
 protected:
  void SetUp() override { build(); }
};

TEST(HistoryPageCursor, FollowsNextSeqAndKeepsTheLastOldestSeq) {
  struct Page {
    std::uint64_t after;
    std::uint16_t status;
    std::string body;
  };
  // Called through a function pointer, page_body has no default arguments, so the rows pass all
  // three.
  const auto body = HistoryWorld::page_body;
  // nextSeq becomes the `after` of the next request and has to be larger than the one before: 0,
  // 40, 40 is refused. It does not count for last_seq, which stays 0 in the rows passing through
  // 10, since those pages hold no records. The array form gives records, nextSeq and oldestSeq by
  // position.
  const struct {
    const char* name;
    std::uint64_t after;
    std::vector<Page> pages;
    std::string error;  // empty when the reading succeeds
    std::uint64_t last_seq;
    std::optional<std::uint64_t> oldest;
  } cases[] = {
      {"an empty first page ends at once", 7, {{7, 200, R"({"records": [], "nextSeq": null})"}}, "", 7, std::nullopt},
      {"the same nextSeq twice",
       0,
       {{0, 200, body({}, 40, {})}, {40, 200, body({}, 40, {})}},
       "history cursor did not advance",
       0,
       std::nullopt},
      {"a first nextSeq equal to the start",
       40,
       {{40, 200, body({}, 40, {})}},
       "history cursor did not advance",
       0,
       std::nullopt},
      {"an oldestSeq stays when a later page has none",
       0,
       {{0, 200, body({}, 10, 5)}, {10, 200, body({}, {}, {})}},
       "",
       0,
       5},
      {"a later oldestSeq replaces an earlier one",
       0,
       {{0, 200, body({}, 10, 5)}, {10, 200, body({}, {}, 9)}},
       "",
       0,
       9},
      {"the array form", 3, {{3, 200, "[[], null, 2]"}}, "", 3, 2},
      {"a refused page", 0, {{0, 403, R"({"error":"no"})"}}, "history unavailable (403)", 0, std::nullopt},
      {"text after the page", 0, {{0, 200, R"({"records":[]} x)"}}, "unexpected answer: ", 0, std::nullopt},
      {"a page without records",
       0,
       {{0, 200, R"({"nextSeq":null})"}},
       "unexpected answer: missing field `records`",
       0,
       std::nullopt},
      {"records given twice",
       0,
       {{0, 200, R"({"records":[],"records":[]})"}},
       "unexpected answer: duplicate field `records`",
       0,
       std::nullopt},
  };
  for (const auto& row : cases) {
    HistoryWorld world;
    world.build();
    for (const Page& page : row.pages) world.page(page.after, page.body, page.status);
    auto fetched = world.fetch(row.after);
    if (!row.error.empty()) {
      ASSERT_FALSE(fetched) << row.name;
      EXPECT_TRUE(fetched.error().message().starts_with(row.error)) << row.name << ": " << fetched.error();
      continue;
    }
    ASSERT_TRUE(fetched) << row.name << ": " << fetched.error();
    EXPECT_TRUE(fetched->messages.empty()) << row.name;
    EXPECT_EQ(fetched->last_seq, row.last_seq) << row.name;
    EXPECT_EQ(fetched->oldest, row.oldest) << row.name;
    EXPECT_FALSE(fetched->commit_failed) << row.name;
    // One request for the last page shows that the cursor got there and that the reading then
    // stopped.
    EXPECT_EQ(world.count("GET /rooms/room-1/records?after=" + std::to_string(row.pages.back().after)), 1u) << row.name;
  }
}

TEST_F(HistoryPages, MessagesComeInLogOrderAndCommitsOfAnotherEpochAreOnlyAbsorbed) {
  auto [data, records] = bob_commit({}, testing::kNow);
  // The commit claims an epoch three ahead of the room, so it is not applied, and it gives no
  // message, which leaves a gap at 12. nextSeq 13 leads to the page below.
  page(10, page_body({message(11, kHello), commit(12, epoch + 3, data, records), unreadable(13)}, 13));
  page(13, page_body({message(14, kHello)}));
  auto fetched = fetch(10);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(seqs(fetched->messages), (std::vector<std::uint64_t>{11, 13, 14}));
  EXPECT_EQ(fetched->last_seq, 14u);
  EXPECT_EQ(current_epoch(), epoch);
  EXPECT_FALSE(fetched->commit_failed);
  EXPECT_EQ(fetched->messages[0].payload, json::parse_json_value(kHello));
  EXPECT_EQ(fetched->messages[0].user, "bob");
  // The unreadable record keeps its place, without a payload.
  EXPECT_FALSE(fetched->messages[1].payload);
  EXPECT_EQ(fetched->messages[1].sender, "dev-2");
}

TEST_F(HistoryPages, ACommitEndingTheReadingCountsInLastSeq) {
  auto [data, records] = bob_commit({}, testing::kNow);
  // This commit fits the current epoch and moves the room on by one. The message at 13 was sealed
  // under the epoch before it and still keeps its place in the list.
  page(10, page_body({message(11, kHello), commit(12, epoch, data, records), message(13, kHello)}));
  auto fetched = fetch(10);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(seqs(fetched->messages), (std::vector<std::uint64_t>{11, 13}));
  EXPECT_EQ(fetched->last_seq, 13u);
  EXPECT_EQ(current_epoch(), epoch + 1);

  // `epoch` keeps its value from build(), so epoch + 1 is where the room stands now. The only
  // message has seq 14, so a last_seq of 20 has to come from the commit.
  page(13, page_body({unreadable(14), commit(20, epoch + 1, data, records)}));
  auto later = fetch(13);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->last_seq, 20u);
  // A seq below the start never lowers it.
  page(30, page_body({unreadable(4)}));
  EXPECT_EQ(fetch(30).value().last_seq, 30u);
}

TEST_F(HistoryPages, AfterAFailedCommitLaterCommitsAreOnlyAbsorbed) {
  auto [data, records] = bob_commit({}, testing::kNow);
  // The first commit cannot be applied. The second fits the unchanged epoch and could be applied
  // by itself, but after a failure the reading passes over it. Its seq still counts, so last_seq
  // is 2.
  page(0, page_body({commit(1, epoch, "AAAAAAAA", {}), commit(2, epoch, data, records)}));
  auto fetched = fetch(0);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_TRUE(fetched->commit_failed);
  EXPECT_EQ(current_epoch(), epoch);
  EXPECT_EQ(fetched->last_seq, 2u);
}

TEST_F(HistoryPages, ACommitThatIsNotBase64urlFailsTheReadingWhenNotApplied) {
  // A commit of another epoch is not applied, yet its data is still decoded. Text that does not
  // decode ends the whole reading with an error, message 1 included, whereas a commit that fails
  // to apply just sets commit_failed.
  page(0, page_body({message(1, kHello), commit(2, epoch + 1, "%%", {})}));
  auto fetched = fetch(0);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message(), "commit isn't base64url");
}

// A commit read late is checked at the time it was logged, not at the time it is read: here it
// adds a key package that had expired by the time of reading.
TEST(HistoryLateApply, ACommitReadTwoDaysLateIsAppliedAtItsLoggedTime) {
  const struct {
    const char* name;
    std::string at;
    bool applied;
  } cases[] = {
      {"logged time", std::string(testing::kNowText), true},
      {"no readable time: the clock", "yesterday", false},
  };
  for (const auto& row : cases) {
    HistoryWorld world;
    world.build();
    const room::Device carol = room::testing::make_device("carol", "dev-3", 0x44);
    room::KeyPackages carol_packages = room::KeyPackages::create();
    // Its lifetime ends one day after the commit.
    const auto made = static_cast<std::uint64_t>(testing::kNow / 1000 - 83 * 86'400);
    const crypto::Bytes package = *carol_packages.generate(carol, groupbase::Suite::PostQuantum, made);
    auto [data, records] = world.bob_commit({package}, testing::kNow);
    // The package was made 83 days before kNow and has one day left, so it is valid at the logged
    // time and a day past its end now. `yesterday` does not parse as a time, the clock is used
    // instead, and the commit fails.
    world.fake().set_now_ms(testing::kNow + 2 * testing::kDay);
    world.page(0, HistoryWorld::page_body({HistoryWorld::commit(1, world.epoch, data, records, row.at)}));
    auto fetched = world.fetch(0);
    ASSERT_TRUE(fetched) << row.name << ": " << fetched.error();
    EXPECT_EQ(fetched->commit_failed, !row.applied) << row.name;
    EXPECT_EQ(world.current_epoch(), row.applied ? world.epoch + 1 : world.epoch) << row.name;
    const auto members = world.room->engine.members();
    EXPECT_EQ(std::find(members.begin(), members.end(), "dev-3") != members.end(), row.applied) << row.name;
  }
}

TEST_F(HistoryPages, HistoryReturnsTheMessagesCachesThemAndEmptiesTheFoundedList) {
  page(0, page_body({message(1, kHello), unreadable(2)}, std::nullopt, 1));
  // The entry is for room-2 while room-1 is read: the list is emptied for the whole client and not
  // by room.
  client->membership().note_founded("room-2", "full");
  auto messages = run(client->history("room-1", 0));
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_EQ(seqs(*messages), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(client->take_founded().empty());

  auto cached = run(client->cached_history("room-1"));
  ASSERT_TRUE(cached) << cached.error();
  // The cache holds the same list as the answer, including seq 2 without its payload.
  EXPECT_EQ(cached->messages, *messages);
  EXPECT_EQ(cached->up_to, 2u);
}

TEST_F(HistoryPages, AFailedReadingStillEmptiesTheFoundedList) {
  page(0, "{}", 403);
  client->membership().note_founded("room-2", "full");
  client->membership().note_founded("room-3", "from-join");
  auto messages = run(client->history("room-1", 0));
  ASSERT_FALSE(messages);
  EXPECT_EQ(messages.error().message(), "history unavailable (403)");
  EXPECT_TRUE(client->take_founded().empty());
  // The room's lock was given back.
  EXPECT_TRUE(run(client->lock_room("room-1")));
}

TEST_F(HistoryPages, AnInvalidRoomIdIsRefusedWithoutARequestAndLeavesTheFoundedList) {
  client->membership().note_founded("room-2", "full");
  // The later count is compared with this one and not with zero. The id is refused before the list
  // is emptied, so the entry survives here, unlike after a refused page.
  const std::size_t before = fake().requests().size();
  auto messages = run(client->history("bad/room", 0));
  ASSERT_FALSE(messages);
  EXPECT_EQ(messages.error().message(), "room id isn't valid");
  EXPECT_EQ(fake().requests().size(), before);
  EXPECT_EQ(client->take_founded(), (std::vector<std::pair<std::string, std::string>>{{"room-2", "full"}}));
}

TEST(HistoryAnnouncement, NamesTheHistoryMode) {
  // The texts are compared, so the order of the members counts too.
  EXPECT_EQ(json::to_json(room_state_payload("full")), R"({"historyMode":"full","kind":"room-state"})");
}

}  // namespace
}  // namespace corvane::chat
