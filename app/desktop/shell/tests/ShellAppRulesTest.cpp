// The shell's plain rules: the badge count, what the root view shows, the security alert's words,
// the device token's text, the notification rules, the launch argument, the activity order and the
// menu's commands.
#include <gtest/gtest.h>

#include <QVariantMap>
#include <array>
#include <cstdint>
#include <limits>

#include "app/desktop/shell/AppActivity.h"
#include "app/desktop/shell/AppCommands.h"
#include "app/desktop/shell/NotificationRules.h"
#include "app/desktop/shell/RootScreen.h"
#include "app/desktop/shell/SecurityAlertTexts.h"
#include "app/desktop/shell/SingleInstance.h"
#include "app/desktop/shell/UnreadBadge.h"

namespace corvane::app::desktop {
namespace {

// Builds a room from just the fields the unread rule reads. The two optional numbers can be left
// out separately, since a missing record number and a missing read mark mean different things.
model::RoomSummary badgeRoom(std::string state, std::uint64_t lastSeq, std::optional<std::uint64_t> lastRecordSeq,
                             std::optional<std::uint64_t> readSeq) {
  model::RoomSummary room;
  room.roomId = "r";
  room.type = model::RoomType::group;
  room.state = std::move(state);
  room.lastSeq = lastSeq;
  room.lastRecordSeq = lastRecordSeq;
  room.readSeq = readSeq;
  return room;
}

// The record number is used when there is one and the last number otherwise; the room is unread
// when that lies beyond the read mark. With last 9, record 3 and read 3, the 3 is compared and the
// room is read. A missing read mark acts as 0, so last 1 is unread and last 0 is not. Archived and
// deleted rooms never count.
TEST(UnreadBadgeTest, CountsRoomsByTheUnreadRule) {
  // The largest 64-bit value, paired below with a read mark one less. Adding one to it would wrap
  // to 0, so the two numbers have to be compared as they stand.
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    model::RoomSummary room;
    int expected;
  };
  const std::vector<Case> cases{
      {"behind", badgeRoom("active", 5, std::nullopt, 4), 1},
      {"read", badgeRoom("active", 5, std::nullopt, 5), 0},
      {"archived far behind", badgeRoom("archived", 900, std::nullopt, 0), 0},
      {"deleted far behind", badgeRoom("deleted", 900, std::nullopt, 0), 0},
      {"no read mark, something sent", badgeRoom("active", 1, std::nullopt, std::nullopt), 1},
      {"no read mark, nothing sent", badgeRoom("active", 0, std::nullopt, std::nullopt), 0},
      {"record seq wins over a larger last seq", badgeRoom("active", 9, 3, 3), 0},
      {"record seq ahead", badgeRoom("active", 2, 4, 3), 1},
      {"unsigned compare at the top", badgeRoom("active", top, std::nullopt, top - 1), 1},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(unreadBadgeCount({item.room}), item.expected) << item.name;
  }
  std::vector<model::RoomSummary> rooms;
  for (const Case& item : cases) rooms.push_back(item.room);
  // Four of the nine cases expect 1. The rooms all share the id "r", so the count goes by entries
  // in the list and does not merge equal ids.
  EXPECT_EQ(unreadBadgeCount(rooms), 4) << "rooms are counted, not messages";
}

// The follower remembers the last count it gave and returns a value only when the new one differs.
// No value means leave the badge alone, while 0 is a real change that clears it.
TEST(UnreadBadgeTest, FollowerSetsOnlyChanges) {
  UnreadBadgeFollower atLaunch(0);
  EXPECT_EQ(atLaunch.update(0), std::nullopt) << "a launch with nothing unread sets no badge";
  EXPECT_EQ(atLaunch.update(2), 2);
  EXPECT_EQ(atLaunch.update(2), std::nullopt);
  EXPECT_EQ(atLaunch.update(0), 0) << "reading the last room clears the badge";
}

TEST(RootScreenTest, PhasesShowTheirContent) {
  using Phase = model::AppModel::Phase;
  // The screens are compared whole, so these lines also check that no connection state appears
  // when no retry is passed.
  EXPECT_EQ(rootScreenFor(Phase::starting), (RootScreen{RootContent::loading, std::nullopt}));
  EXPECT_EQ(rootScreenFor(Phase::signedOut), (RootScreen{RootContent::signIn, std::nullopt}));
  EXPECT_EQ(rootScreenFor(Phase::opening), (RootScreen{RootContent::loading, std::string("Opening your chats…")}));
  EXPECT_EQ(rootScreenFor(Phase::ready), (RootScreen{RootContent::home, std::nullopt}));
}

// While the opening waits to try again the spinner has the connection's state under it: a countdown
// in whole seconds that never reaches 0 before the attempt, then "Connecting…" while it runs.
TEST(RootScreenTest, AnOpeningThatWaitsToRetryShowsTheConnection) {
  using Phase = model::AppModel::Phase;
  // A fixed instant handed to the rule, so the countdown does not depend on how fast the test
  // runs.
  const kit::MonotonicInstant now{std::chrono::hours(1000)};
  // Places the next attempt a number of seconds from now. Fractions are kept as far as the clock's
  // own unit allows, which the rounding cases need, and a negative number gives an attempt already
  // due.
  const auto retry = [now](double secondsLeft, bool attempting) {
    return model::OpeningRetry{
        "You're offline.", 2,
        now + std::chrono::duration_cast<kit::MonotonicInstant::duration>(std::chrono::duration<double>(secondsLeft)),
        attempting};
  };
  // The seconds are rounded up: 8.2 left reads 9, exactly 8.0 reads 8 and 0.3 reads 1. An attempt
  // 2 seconds overdue but not begun is held at 1. Once it runs, the remaining 4.0 no longer
  // matters and trying now is not offered.
  const struct {
    double secondsLeft;
    bool attempting;
    const char* status;
    bool canTryNow;
  } cases[] = {
      {8.2, false, "Not connected · trying again in 9 s", true},
      {8.0, false, "Not connected · trying again in 8 s", true},
      {0.3, false, "Not connected · trying again in 1 s", true},
      {-2.0, false, "Not connected · trying again in 1 s", true},
      {4.0, true, "Connecting…", false},
  };
  for (const auto& c : cases) {
    const RootScreen screen = rootScreenFor(Phase::opening, retry(c.secondsLeft, c.attempting), now);
    EXPECT_EQ(screen.loadingText, "Opening your chats…");
    // Needed before the next line reads through the optional; the status tells which case had no
    // connection.
    ASSERT_TRUE(screen.connection) << c.status;
    EXPECT_EQ(*screen.connection, (OpeningConnection{c.status, "You're offline.", c.canTryNow}));
  }
  // Only the opening shows it.
  EXPECT_EQ(rootScreenFor(Phase::signedOut, retry(3, false), now).connection, std::nullopt);
  EXPECT_EQ(rootScreenFor(Phase::opening, std::nullopt, now).connection, std::nullopt);
}

TEST(SecurityAlertTextsTest, KindsHaveTheirWords) {
  const SecurityAlertTexts used = securityAlertTexts("recovery-key-used");
  EXPECT_EQ(used.title, "Your recovery key was used");
  EXPECT_EQ(used.lockDownButton, "This wasn't me, lock it");
  EXPECT_EQ(used.explanation,
            "If this wasn't you, lock your account: the new device is removed, you're signed out everywhere else, "
            "and your account gets new keys.");
  const SecurityAlertTexts pending = securityAlertTexts("admin-recovery-pending");
  EXPECT_EQ(pending.title, "Your admin is restoring your access");
  EXPECT_EQ(pending.explanation, "If this isn't you, stop it now. It hasn't happened yet.");
  EXPECT_EQ(pending.lockDownButton, "Stop it, this isn't me");
  // A kind the texts do not know still gets a full alert, with the title about the admin and the
  // wording of a used key. The empty kind takes the same way, so no alert comes out blank.
  const SecurityAlertTexts other = securityAlertTexts("something-new");
  EXPECT_EQ(other.title, "Your admin restored your access");
  EXPECT_EQ(other.explanation, used.explanation);
  EXPECT_EQ(other.lockDownButton, used.lockDownButton);
  EXPECT_EQ(securityAlertTexts("").title, other.title);
}

// Each byte gives exactly two digits, so 0x00 must become "00" and not "0". That keeps 32 bytes at
// 64 characters, and no bytes give an empty text.
TEST(NotificationRulesTest, TokenIsLowercaseHex) {
  const std::array<std::uint8_t, 2> bytes{0x00, 0xAB};
  EXPECT_EQ(hexToken(bytes), "00ab");
  std::array<std::uint8_t, 32> full{};
  full.fill(0xF0);
  EXPECT_EQ(hexToken(full).size(), 64u);
  EXPECT_EQ(hexToken({}), "");
}

// Wraps the fields in the "chat" map that both notification rules look inside.
QVariantMap chatInfo(const QVariantMap& chat) { return QVariantMap{{QStringLiteral("chat"), chat}}; }

// Everything but the one exact kind stays quiet while the app is in front. Missing fields, a
// number as the kind and a "chat" that is text instead of a map all count as no, without an error.
TEST(NotificationRulesTest, OnlySecurityAlertsShowInFront) {
  EXPECT_TRUE(showsWhileInFront(chatInfo({{"kind", QStringLiteral("security-alert")}})));
  EXPECT_FALSE(showsWhileInFront(chatInfo({{"kind", QStringLiteral("message")}})));
  EXPECT_FALSE(showsWhileInFront(chatInfo({{"room", QStringLiteral("r1")}})));
  EXPECT_FALSE(showsWhileInFront({}));
  EXPECT_FALSE(showsWhileInFront(chatInfo({{"kind", 7}})));
  EXPECT_FALSE(showsWhileInFront({{"chat", QStringLiteral("security-alert")}}));
}

TEST(NotificationRulesTest, ClickOpensOnlyATextRoom) {
  EXPECT_EQ(clickedRoom(chatInfo({{"room", QStringLiteral("r1")}, {"other", 3}})), "r1");
  // QVariant could turn the number 12 into the text "12", so the rule has to look at the stored
  // type and not only at whether a conversion works.
  EXPECT_EQ(clickedRoom(chatInfo({{"room", 12}})), std::nullopt);
  EXPECT_EQ(clickedRoom(chatInfo({{"kind", QStringLiteral("x")}})), std::nullopt);
  // A room beside the "chat" map instead of inside it is not taken.
  EXPECT_EQ(clickedRoom({{"room", QStringLiteral("r1")}}), std::nullopt);
  EXPECT_EQ(clickedRoom({}), std::nullopt);
}

TEST(SingleInstanceRulesTest, SchemeArgumentSkipsTheProgramName) {
  // The first argument is the program's own name and is passed over even when it looks like a
  // link. In the next case the flag is skipped and the link after it is returned whole, query
  // included.
  EXPECT_EQ(schemeArgument({"com.corvane.chat:/x"}), std::nullopt);
  EXPECT_EQ(schemeArgument({"corvane-chat", "--flag", "com.corvane.chat:/auth/callback?state=s"}),
            "com.corvane.chat:/auth/callback?state=s");
  // The colon belongs to the match: "com.corvane.chatx:" begins with the same letters but is
  // another scheme.
  EXPECT_EQ(schemeArgument({"corvane-chat", "com.corvane.chatx:/a"}), std::nullopt);
  EXPECT_EQ(schemeArgument({"corvane-chat", "https://example.test/"}), std::nullopt);
}

// Five calls make three changes: active, away, active again. Repeats run nothing, and the first
// setActive(true) does run its hooks, so the activity starts out as not active.
TEST(AppActivityTest, ChangesRunTheHooksInOrder) {
  std::vector<std::string> calls;
  AppActivity activity({[&] { calls.push_back("wentAway"); }, [&] { calls.push_back("cameBack"); },
                        [&] { calls.push_back("didBecomeActive"); }, [&] { calls.push_back("check"); }});
  activity.setActive(true);
  activity.setActive(true);
  activity.setActive(false);
  activity.setActive(false);
  activity.setActive(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"cameBack", "didBecomeActive", "check", "wentAway", "cameBack",
                                             "didBecomeActive", "check"}));
}

TEST(AppCommandsTest, MenusHoldTheCommandsAndNoNewWindow) {
  const auto& menus = appCommandMenus();
  // Stops here if the number of menus changes, because the shortcut checks below reach into both
  // by index.
  ASSERT_EQ(menus.size(), 2u);
  std::vector<std::string> titles;
  for (const AppCommandMenu& menu : menus) {
    for (const AppCommandItem& item : menu.items) {
      titles.push_back(item.title);
      EXPECT_EQ(item.title.find("New Window"), std::string::npos);
    }
  }
  // Flattened over both menus, so this fixes the order of the menus as well as of the items, and
  // an added command fails until it is listed here.
  EXPECT_EQ(titles, (std::vector<std::string>{"Settings…", "Quit", "Help and support", "About Corvane Chat",
                                              "Check for Updates…"}));
  EXPECT_EQ(menus[1].items[0].shortcut, "F1");
  EXPECT_EQ(menus[0].items[0].shortcut, "Ctrl+,");
  EXPECT_EQ(menus[0].items[1].shortcut, "Ctrl+Q");
}

}  // namespace
}  // namespace corvane::app::desktop
