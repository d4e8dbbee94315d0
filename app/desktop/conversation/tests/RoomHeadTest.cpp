// The header's subtitle and the welcome card.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>

#include "app/desktop/conversation/RoomHeadText.h"
#include "app/desktop/conversation/RoomWelcome.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {
namespace {

// Checks the functions that word the header's subtitle and the welcome texts, then the card widget
// that shows those texts. The rule tests build a room from a type and a history mode, pass it to
// subtitleParts or welcomeText and compare the strings. The card tests hand a welcomeText result
// to RoomWelcome and look at its labels, avatar and height. In the height tests the card is asked
// for its height before it is shown, and events are processed before the laid out result is read.
model::RoomSummary headRoom(std::string type, std::string historyMode = "full") {
  model::RoomSummary room;
  room.roomId = "r1";
  room.type = model::RoomType::fromText(type);
  room.historyMode = std::move(historyMode);
  return room;
}

// Given to the subtitle as its presence wording. An automatic partner would read "Automatic" here,
// yet the first case expects "Online", so subtitleParts has to word that state itself.
QString headPresenceLabel(const std::string& status) {
  if (status == "dnd") return QStringLiteral("Do not disturb");
  if (status == "busy") return QStringLiteral("Busy");
  return QStringLiteral("Automatic");
}

// People, bots and webhooks all get the same second field, so a count of people can tell them
// apart by the id's prefix alone.
std::vector<model::RoomMember> headMembers(std::initializer_list<const char*> ids) {
  std::vector<model::RoomMember> members;
  for (const char* id : ids) members.push_back({id, "member"});
  return members;
}

TEST(RoomHeadRules, SubtitleParts) {
  const std::map<std::string, std::string> presence = {{"ann", "auto"}, {"bob", "dnd"}};
  const auto fourPeople = headMembers({"a", "b", "c", "d"});
  const auto mixed = headMembers({"a", "b", "c", "bot:ai", "hook:ci"});
  const auto one = headMembers({"a", "bot:x"});
  // An empty list and a null list are different inputs: the empty one reads "0 members", the null
  // one leaves the count out.
  const std::vector<model::RoomMember> none;

  struct SubtitleCase {
    const char* name;
    model::RoomSummary room;
    std::optional<std::string> partner;
    // Null stands for members not loaded. The pointers refer to the vectors above, which have to
    // outlive the table.
    const std::vector<model::RoomMember>* members;
    std::optional<std::string> topic;
    QStringList expected;
  };
  const std::vector<SubtitleCase> cases = {
      {"a DM partner who is automatic is Online", headRoom("dm"), "ann", &fourPeople, "t", {"Online"}},
      {"a DM partner in do not disturb", headRoom("dm"), "bob", nullptr, std::nullopt, {"Do not disturb"}},
      {"a DM partner without presence: nothing", headRoom("dm"), "cyd", &fourPeople, "t", {}},
      {"a DM without a partner counts members", headRoom("dm"), std::nullopt, &one, std::nullopt, {"1 member"}},
      {"bots and webhooks are not people", headRoom("group"), std::nullopt, &mixed, std::nullopt, {"3 members"}},
      {"an empty members list", headRoom("group"), std::nullopt, &none, std::nullopt, {"0 members"}},
      {"a channel with a topic", headRoom("channel"), std::nullopt, &fourPeople, "Launch", {"4 members", "Launch"}},
      {"an empty topic is no topic", headRoom("channel"), std::nullopt, &fourPeople, "", {"4 members"}},
      {"members not loaded", headRoom("group"), std::nullopt, nullptr, "Launch", {"Launch"}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const SubtitleCase& c = cases[index];
    SubtitleInputs inputs;
    inputs.dmPartner = c.partner;
    // at() throws for a missing key, hence the contains check. "cyd" has no entry, so the presence
    // stays unset and the subtitle is empty, although that case has both members and a topic.
    if (c.partner && presence.contains(*c.partner)) inputs.partnerPresence = presence.at(*c.partner);
    inputs.members = c.members;
    inputs.topic = c.topic;
    inputs.presenceLabel = headPresenceLabel;
    EXPECT_EQ(subtitleParts(c.room, inputs), c.expected) << index << ": " << c.name;
  }
}

TEST(RoomHeadRules, WelcomeText) {
  // The topic is given but empty, and must come back as no topic. The default history mode "full"
  // must add no line about newcomers.
  const WelcomeText full = welcomeText(headRoom("group"), "Team", std::string(""));
  EXPECT_EQ(full.title, QStringLiteral("Team"));
  EXPECT_FALSE(full.topic);
  EXPECT_EQ(full.encryption,
            QStringLiteral("Messages here are end-to-end encrypted. Only the people in this chat can read them."));
  EXPECT_FALSE(full.newcomers);
  const WelcomeText fromJoin = welcomeText(headRoom("channel", "from-join"), "News", std::string("Daily"));
  EXPECT_EQ(fromJoin.topic, QStringLiteral("Daily"));
  EXPECT_EQ(fromJoin.newcomers, QStringLiteral("New members see messages from when they join."));
}

TEST(RoomHeadWidgets, WelcomeCardShowsItsTextsInOrder) {
  const look::CurrentAppearance appearance;
  // Made without a parent: the card takes it over, as the parent check below shows, and so deletes
  // it with itself.
  auto* avatar = new QWidget;
  avatar->setObjectName(QStringLiteral("avatar"));
  RoomWelcome card(welcomeText(headRoom("channel", "from-join"), "<b>News</b>", std::string("Daily")), avatar,
                   appearance);
  EXPECT_EQ(card.texts(),
            (QStringList{"<b>News</b>", "Daily",
                         "Messages here are end-to-end encrypted. Only the people in this chat can read them.",
                         "New members see messages from when they join."}));
  EXPECT_EQ(card.accessibleName(), QStringLiteral("<b>News</b>"));
  EXPECT_EQ(avatar->parent(), &card);
  EXPECT_EQ(avatar->size(), QSize(64, 64));
  // The title holds markup, so a label left to detect rich text would draw a bold "News" instead
  // of the tags.
  for (const QLabel* label : card.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  // Without a topic and with full history, the title and the encryption line are the two texts
  // left. The avatar may be null.
  RoomWelcome plain(welcomeText(headRoom("dm"), "Ann", std::nullopt), nullptr, appearance);
  EXPECT_EQ(plain.texts().size(), 2);
}

// A list asks for the card's height before laying it out: the answer must not wait for a resize.
TEST(RoomHeadWidgets, WelcomeCardIsMeasuredBeforeItsFirstLayout) {
  const look::CurrentAppearance appearance;
  RoomWelcome card(welcomeText(headRoom("channel", "from-join"), "News", std::string("Daily")), nullptr, appearance);
  const int narrow = 240;
  const int before = card.heightForWidth(narrow);
  card.resize(narrow, before);
  card.show();
  QApplication::processEvents();
  EXPECT_EQ(card.heightForWidth(narrow), before);
  // The layout's own need at this width must fit in the height promised earlier, or the wrapped
  // text would be cut.
  EXPECT_LE(card.layout()->totalHeightForWidth(narrow), before);
  EXPECT_LT(card.heightForWidth(900), before) << "a wide card wraps fewer lines";
}

// The conversation keeps a gap under the card as the card's own margin: the height it answers holds
// that gap as well as every item with the spacing between them, so nothing is pressed together.
TEST(RoomHeadWidgets, WelcomeCardsHeightHoldsItsMarginsAndSpacing) {
  const look::CurrentAppearance appearance;
  for (const QMargins margins : {QMargins(), QMargins(0, 0, 0, 12), QMargins(6, 8, 6, 12)}) {
    // A child, as in the history: a window would grow to its layout's least size by itself.
    QWidget history;
    auto* avatar = new QWidget;
    // The history widget owns the card, so both go at the end of each turn of the loop.
    auto& card = *new RoomWelcome(welcomeText(headRoom("channel", "from-join"), "Launch crew", std::string("Daily")),
                                  avatar, appearance, &history);
    card.setContentsMargins(margins);
    const int width = 520;
    card.setGeometry(0, 0, width, card.heightForWidth(width));
    history.resize(width, 800);
    history.show();
    QApplication::processEvents();
    std::vector<QRect> items{avatar->geometry()};
    for (const QLabel* label : card.findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      items.push_back(label->geometry());
      // A label pressed shorter than its text draws the text centred over its neighbours.
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    // Sorted from top to bottom, as findChildren promises no visual order and the gaps are
    // measured between neighbours.
    std::sort(items.begin(), items.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    const std::string shown = std::to_string(margins.top()) + "/" + std::to_string(margins.bottom());
    EXPECT_EQ(avatar->height(), 64) << shown;
    for (std::size_t index = 1; index < items.size(); ++index) {
      // QRect's bottom() is the last row inside the rectangle, hence the extra 1: an item on rows
      // 0 to 63 and the next starting at 74 leave 74 - 63 - 1 = 10 free rows.
      EXPECT_GE(items[index].top() - items[index - 1].bottom() - 1, 10) << shown << " item " << index;
    }
    // The last item must end above the bottom margin: in a card 300 high with a margin of 12, its
    // last row is at most 287.
    EXPECT_LE(items.back().bottom() + 1, card.height() - margins.bottom()) << shown;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
