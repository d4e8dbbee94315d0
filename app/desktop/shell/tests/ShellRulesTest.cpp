// The sign-in rule, the unread count and the rail's items, as tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/desktop/shell/RailItems.h"
#include "app/desktop/shell/SignInRule.h"
#include "app/desktop/shell/UnreadRooms.h"

namespace corvane::app::desktop {
namespace {

struct ContinueCase {
  const char* email;
  const char* clientId;
  bool expected;
};

TEST(SignInContinueRule, LooksOnlyForAnAtSignAFullStopAndAClient) {
  const ContinueCase cases[] = {
      {"", "client", false},
      {"a@b", "client", false},           // no full stop
      {"a@b.c", "client", true},
      {"@.", "client", true},             // only the two characters count
      {"first.last@b", "client", true},   // the full stop may come before the at sign
      {"  a@b.c  ", "client", true},      // blanks do not matter
      {"a.b.c", "client", false},         // no at sign
      {"a@b.c", "", false},               // no sign-in client in this build
  };
  for (const ContinueCase& c : cases) {
    // The addresses are checked only for the two characters, so "@." passes while "a@b" fails. An
    // empty client id refuses even a complete address.
    EXPECT_EQ(canContinue(c.email, c.clientId), c.expected) << '"' << c.email << "\" client \"" << c.clientId << '"';
  }
}

// Leaving record empty makes lastSeq the latest message; leaving read empty stands for a room with
// no read mark.
model::RoomSummary unreadRoomFixture(std::string state, std::uint64_t lastSeq, std::optional<std::uint64_t> record,
                                     std::optional<std::uint64_t> read) {
  model::RoomSummary room;
  // The id joins sequence and state, as in "r-5active", so the rooms of one list differ as long as
  // their sequences do.
  room.roomId = "r-" + std::to_string(lastSeq) + state;
  room.type = model::RoomType::group;
  room.state = std::move(state);
  room.lastSeq = lastSeq;
  room.lastRecordSeq = record;
  room.readSeq = read;
  return room;
}

TEST(UnreadRoomRule, ComparesTheReadMarkWithTheLatestMessage) {
  struct Case {
    std::uint64_t lastSeq;
    std::optional<std::uint64_t> record;
    std::optional<std::uint64_t> read;
    bool unread;
  };
  // A missing read mark acts as zero: 0 against 0 is read, 5 against 0 is unread. With a record
  // sequence of 3, a mark of 3 is enough although lastSeq is 7. The last row would go wrong if the
  // values were compared as signed numbers or by adding one to the latest.
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, false},
      {5, std::nullopt, std::nullopt, true},
      {7, 3, 3, false},  // the record sequence decides, even below lastSeq
      {7, 3, 2, true},
      {7, std::nullopt, 7, false},
      {UINT64_MAX, std::nullopt, UINT64_MAX - 1, true},  // unsigned, no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model::isUnread(unreadRoomFixture("active", c.lastSeq, c.record, c.read)), c.unread)
        << c.lastSeq << " " << c.record.value_or(0) << " " << c.read.value_or(0);
  }
}

TEST(UnreadRoomRule, CountLeavesOutArchivedAndDeletedRooms) {
  // The first two count: 5 with no mark, and 6 over 2 with an empty state, which is treated like
  // an active one. The archived and deleted rooms have no mark either, so only their state keeps
  // them out, and the last is read up to 9.
  const std::vector<model::RoomSummary> rooms{
      unreadRoomFixture("active", 5, std::nullopt, std::nullopt),
      unreadRoomFixture("", 6, std::nullopt, 2),
      unreadRoomFixture("archived", 7, std::nullopt, std::nullopt),
      unreadRoomFixture("deleted", 8, std::nullopt, std::nullopt),
      unreadRoomFixture("active", 9, std::nullopt, 9),
  };
  EXPECT_EQ(unreadRoomCount(rooms), 2u);
  EXPECT_EQ(unreadRoomCount({}), 0u);
}

TEST(RailRule, BadgeText) {
  // Zero and negative counts give no text rather than "0". 99 is the last figure shown exactly;
  // from 100 on the text stays "99+".
  const std::pair<int, std::optional<std::string>> cases[] = {
      {-3, std::nullopt}, {0, std::nullopt}, {1, "1"}, {7, "7"}, {99, "99"}, {100, "99+"}, {250, "99+"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(railBadgeText(count), text) << count;
}

TEST(RailRule, ItemsAndWhatWaitsForLinking) {
  for (const bridge::KeysNeed keys : {bridge::KeysNeed::ready, bridge::KeysNeed::link, bridge::KeysNeed::recoveryKey}) {
    const std::vector<RailItemDisplay> items = railItems(true, 7, keys);
    ASSERT_EQ(items.size(), 4u);
    // Only the need to link disables the assistant and the new conversation; a missing recovery
    // key leaves both enabled.
    const bool linked = keys != bridge::KeysNeed::link;
    // The whole item is compared because chats, like settings below, must look the same for each
    // of the three key states.
    EXPECT_EQ(items[0], (RailItemDisplay{"bubble.left", "Chats", true, 7, RailAction::chats, true, "Chats", ""}));
    EXPECT_EQ(items[1].action, RailAction::askAI);
    EXPECT_EQ(items[1].enabled, linked);
    EXPECT_EQ(items[2].action, RailAction::newConversation);
    EXPECT_EQ(items[2].enabled, linked);
    EXPECT_EQ(items[3], (RailItemDisplay{"gearshape", std::nullopt, false, 0, RailAction::settings, true, "Settings",
                                      "Settings (Ctrl+,)"}));
  }
  EXPECT_FALSE(railItems(false, 0, bridge::KeysNeed::ready)[0].on);
}

TEST(RailRule, ItemLook) {
  struct Case {
    bool on, hover, enabled;
    RailItemLook look;
  };
  // The second figure is the backing: 0.08 on hover, 0.14 when on, and on wins over hover. The
  // third falls to 0.4 for a disabled item and leaves the other two at their resting values.
  const Case cases[] = {
      {false, false, true, {0.55, 0, 1}},
      {false, true, true, {1, 0.08, 1}},
      {true, false, true, {1, 0.14, 1}},
      {true, true, true, {1, 0.14, 1}},  // on keeps its backing while hovered
      {false, false, false, {0.55, 0, 0.4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(railItemLook(c.on, c.hover, c.enabled), c.look) << c.on << c.hover << c.enabled;
  }
}

TEST(RailRule, AvatarOnline) {
  // Online takes both a connection and a status other than "invisible"; "busy" still counts as
  // online.
  EXPECT_TRUE(railAvatarOnline(true, "auto"));
  EXPECT_TRUE(railAvatarOnline(true, "busy"));
  EXPECT_FALSE(railAvatarOnline(true, "invisible"));
  EXPECT_FALSE(railAvatarOnline(false, "auto"));
}

}  // namespace
}  // namespace corvane::app::desktop
