// The typing row with a hand-driven clock: who counts as typing, the accessible text, the dots'
// opacity, and the row appearing and ageing out.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include <QTest>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/conversation/TypingRow.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {
namespace {

const kit::MonotonicInstant kTypingNow = kit::MonotonicInstant{} + std::chrono::hours{500000};

TEST(TypingRowRules, Typers) {
  const std::map<std::string, kit::MonotonicInstant> marks = {
      {"zed", kTypingNow - std::chrono::milliseconds{5900}},
      {"ann", kTypingNow - std::chrono::seconds{1}},
      {"old", kTypingNow - std::chrono::seconds{6}},
      {"me", kTypingNow},
  };
  EXPECT_EQ(typers(marks, kTypingNow, "me"), (std::vector<std::string>{"ann", "zed"}));
  // Without a session no id is the user's own.
  EXPECT_EQ(typers(marks, kTypingNow, ""), (std::vector<std::string>{"ann", "me", "zed"}));
  EXPECT_TRUE(typers({}, kTypingNow, "me").empty());
}

TEST(TypingRowRules, AccessibleTextAndDots) {
  const auto names = [](const std::string& user) { return user == "ann" ? std::string("Ann") : user; };
  EXPECT_EQ(typingAccessibleText({"ann", "bob"}, names), QStringLiteral("Ann, bob typing"));
  EXPECT_EQ(typingAccessibleText({"ann"}, names), QStringLiteral("Ann typing"));
  EXPECT_DOUBLE_EQ(typingDotOpacity(0, 0), 0.35);
  EXPECT_DOUBLE_EQ(typingDotOpacity(0, std::numbers::pi / 2), 1.0);
  EXPECT_DOUBLE_EQ(typingDotOpacity(1, 0), 0.35 + 0.65 * std::sin(0.9));
  EXPECT_DOUBLE_EQ(typingDotOpacity(2, std::numbers::pi), 0.35);  // sin below zero holds at 0.35
}

TEST(TypingRowWidget, AppearsForOthersAndAgesOut) {
  const look::CurrentAppearance appearance;
  kit::MonotonicInstant now = kTypingNow;
  std::map<std::string, kit::MonotonicInstant> marks;
  std::vector<std::string> avatarsMade;
  TypingSource source;
  source.marks = [&marks] { return marks; };
  source.me = [] { return std::string("me"); };
  source.now = [&now] { return now; };
  source.personName = [](const std::string& user) { return user == "bob" ? std::string("Bob") : user; };
  source.avatar = [&avatarsMade](const std::string& user, QWidget* parent) {
    avatarsMade.push_back(user);
    return new QWidget(parent);
  };
  QWidget host;
  auto* row = new TypingRow(source, appearance, &host);
  host.show();
  EXPECT_TRUE(row->isHidden());  // nobody typing: no space at all

  marks["me"] = now;
  row->refresh();
  EXPECT_TRUE(row->isHidden());  // one's own mark never shows

  marks["zoe"] = now;
  marks["bob"] = now - std::chrono::seconds{2};
  row->refresh();
  ASSERT_FALSE(row->isHidden());
  EXPECT_EQ(row->bubble()->accessibleName(), QStringLiteral("Bob, zoe typing"));
  EXPECT_EQ(avatarsMade, (std::vector<std::string>{"bob"}));

  now += std::chrono::seconds{4};  // bob's mark is 6 s old now
  row->refresh();
  EXPECT_EQ(row->bubble()->accessibleName(), QStringLiteral("zoe typing"));
  EXPECT_EQ(avatarsMade, (std::vector<std::string>{"bob", "zoe"}));

  now += std::chrono::seconds{2};
  row->refresh();
  EXPECT_TRUE(row->isHidden());
  EXPECT_TRUE(row->currentTypers().empty());
}

TEST(TypingRowWidget, TheSecondlyTickAgesMarksOut) {
  const look::CurrentAppearance appearance;
  kit::MonotonicInstant now = kTypingNow;
  std::map<std::string, kit::MonotonicInstant> marks = {{"ann", now}};
  TypingSource source;
  source.marks = [&marks] { return marks; };
  source.me = [] { return std::string("me"); };
  source.now = [&now] { return now; };
  QWidget host;
  auto* row = new TypingRow(source, appearance, &host);
  host.show();
  ASSERT_FALSE(row->isHidden());
  // Nothing tells the row; its own tick finds the mark too old.
  now += kTypingWindow;
  EXPECT_TRUE(async::testing::pumpUntil([row] { return row->isHidden(); }));
}

}  // namespace
}  // namespace corvane::app::desktop
