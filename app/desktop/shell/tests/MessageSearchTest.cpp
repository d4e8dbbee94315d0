// The search over loaded messages and the rows it gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/desktop/shell/MessageSearch.h"

namespace corvane::app::desktop {
namespace {

// Builds small message logs by hand and checks what searchLoadedMessages finds in them, in which
// order and how many, then how searchRows turns the hits into titled rows. searchLine makes the
// lines, timed in seconds from one fixed base so that tests set the order through at, and hitIds
// flattens hits into short strings to compare. The fixture mixes two matches for "lunch" with
// deleted, textless and payload-less lines that must be passed over.
model::Line searchLine(std::uint64_t seq, int at, std::optional<std::string> text, bool deleted = false,
                       std::string user = "bo") {
  model::Line line;
  line.seq = seq;
  line.msgId = "m" + std::to_string(seq);
  line.user = std::move(user);
  line.at = model::Instant{} + std::chrono::seconds(1'700'000'000 + at);
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::move(text);
  line.payload = std::move(payload);
  line.deleted = deleted;
  return line;
}

// The room is part of each id because message ids repeat between rooms: r1 and r2 both hold an m1.
std::vector<std::string> hitIds(const std::vector<model::SearchHit>& hits) {
  std::vector<std::string> ids;
  for (const auto& [room, line] : hits) ids.push_back(room + "/" + line.msgId);
  return ids;
}

class MessageSearchRule : public ::testing::Test {
 protected:
  MessageSearchRule() {
    logs["r1"].insert(searchLine(1, 10, "Lunch at noon?"));
    logs["r1"].insert(searchLine(2, 30, "the lunch was fine", true));  // deleted
    logs["r1"].insert(searchLine(3, 40, std::nullopt));                // a photo without text
    // At 20 it is newer than r1's match at 10, so newest first puts r2 ahead of r1, the reverse of
    // the map's order.
    logs["r2"].insert(searchLine(1, 20, "LUNCH tomorrow"));
    model::Line unreadable = searchLine(2, 50, "x");
    unreadable.payload = std::nullopt;
    logs["r2"].insert(unreadable);
  }
  std::map<std::string, model::RoomLog> logs;
};

TEST_F(MessageSearchRule, QueriesTrimmedAnyCaseNewestFirst) {
  // A query needs two characters after trimming. "a" does occur in "Lunch at noon?", so its empty
  // result comes from the length and not from a lack of matches.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"lunch", {"r2/m1", "r1/m1"}},
      {"  lunch  ", {"r2/m1", "r1/m1"}},  // blanks around are not searched
      {"LUNCH", {"r2/m1", "r1/m1"}},
      {"noon", {"r1/m1"}},
      {" a", {}},  // trims to one character
      {"a", {}},
      {"", {}},
      {"fine", {}},  // only in a deleted line
      {"dinner", {}},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(hitIds(model::searchLoadedMessages(logs, query)), expected) << query;
}

TEST_F(MessageSearchRule, KeepsTheHundredNewest) {
  std::map<std::string, model::RoomLog> many;
  // Spreads 150 matches over two rooms, 75 in each, so the limit has to hold across rooms: the
  // hundred newest are 150 down to 51.
  for (std::uint64_t seq = 1; seq <= 150; ++seq) {
    many[seq % 2 ? "odd" : "even"].insert(searchLine(seq, static_cast<int>(seq), "match " + std::to_string(seq)));
  }
  const auto hits = model::searchLoadedMessages(many, "match");
  ASSERT_EQ(hits.size(), 100u);
  EXPECT_EQ(hits.front().second.seq, 150u);
  EXPECT_EQ(hits.back().second.seq, 51u);
  EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](const model::SearchHit& a, const model::SearchHit& b) {
    return a.second.at > b.second.at;
  }));
}

TEST_F(MessageSearchRule, EqualTimesKeepTheirOrder) {
  std::map<std::string, model::RoomLog> same;
  same["a"].insert(searchLine(1, 5, "tie one"));
  same["a"].insert(searchLine(2, 5, "tie two"));
  same["b"].insert(searchLine(1, 5, "tie three"));
  // Ties stay in the order they are read, rooms by map key and then lines by seq.
  EXPECT_EQ(hitIds(model::searchLoadedMessages(same, "tie")), (std::vector<std::string>{"a/m1", "a/m2", "b/m1"}));
}

TEST(MessageSearchTexts, ResultsSwitchAndNothingFound) {
  // The switch counts characters untrimmed: " a" is two and shows the results, though the search
  // trims it to one and finds nothing.
  EXPECT_TRUE(showsSearchResults(" a"));
  EXPECT_TRUE(showsSearchResults("ab"));
  EXPECT_FALSE(showsSearchResults("a"));
  EXPECT_FALSE(showsSearchResults("\U0001F44D\U0001F3FD"));  // one thumb with its skin tone
  // Counts what the reader sees: three code points, but the thumb and its tone are one character
  // and x is the second.
  EXPECT_EQ(visibleLength("\U0001F44D\U0001F3FDx"), 2u);
  EXPECT_EQ(nothingFoundText(" a"), "Nothing found for \u201C a\u201D.");
  EXPECT_EQ(nothingFoundText("  lunch "), "Nothing found for \u201C  lunch \u201D.");
}

TEST_F(MessageSearchRule, RowsTitleByTheListedRoomElseChat) {
  model::RoomSummary listed;
  listed.roomId = "r1";
  listed.type = model::RoomType::group;
  const std::vector<model::RoomSummary> rooms{listed};
  const SearchRowSources sources{rooms, [](const model::RoomSummary& room) { return "Title of " + room.roomId; },
                                 [](const std::string& user) { return user == "bo" ? std::string("Bo Berg") : user; }};
  const auto rows = searchRows(model::searchLoadedMessages(logs, "lunch"), sources);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "Chat");  // r2 has left the list
  EXPECT_EQ(rows[0].message, "Bo Berg: LUNCH tomorrow");
  // Both rows have the line id m1, so a row needs its room as well to point at one message.
  EXPECT_EQ(rows[0].lineId, "m1");
  EXPECT_EQ(rows[1].title, "Title of r1");
  EXPECT_EQ(rows[1].room, "r1");
}

}  // namespace
}  // namespace corvane::app::desktop
