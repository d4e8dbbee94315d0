// The room header as a widget: what it shows of the model, its two ways to the details, and its
// members load. The subtitle's rules have their table in RoomHeadTest.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <map>

#include "app/desktop/conversation/RoomHead.h"
#include "app/desktop/conversation/tests/ConversationScenario.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::ConversationHarness;
using testing::conversationRoom;

// Runs a RoomHead against the fake model and facts of a ConversationHarness, and checks its title,
// subtitle, buttons and requests to load members. A test fills the fakes first and then makes the
// head, so the first reading finds the data. Later changes are made in the fakes' containers and
// announced by tell or an emitted signal, after which the head's texts or its count of refreshes
// are read. The last part compares drawn pixels, for which the head has to be shown and laid out.
class RoomHeadWidgetTest : public ::testing::Test {
 protected:
  // The counter is held by pointer, so it has to outlive the head; null means the requests for
  // details are not counted. The harness is drained before returning, so tests start from a
  // settled head. It is not shown here: tests that click or measure do that themselves.
  std::unique_ptr<RoomHead> open(int* infos = nullptr) {
    auto head = std::make_unique<RoomHead>(harness.context(), "r1", [infos] {
      if (infos != nullptr) ++*infos;
    });
    head->resize(640, 72);
    harness.drain();
    return head;
  }
  // The head is a local of each test, so it is destroyed before this harness, whose context it was
  // built from.
  ConversationHarness harness;
};

TEST_F(RoomHeadWidgetTest, AChannelWithATopicAndMembers) {
  harness.model->rooms.push_back(conversationRoom("r1", "channel"));
  harness.facts->roomTitles["r1"] = "<b>launch</b>";
  harness.model->logs["r1"] = testing::logWithTopic("Ship it");
  // Three entries but two people: the bot is left out, which gives "2 members".
  harness.model->memberLists["r1"] = {{"a", "member"}, {"b", "member"}, {"bot:ai", "member"}};
  auto head = open();
  EXPECT_TRUE(head->showsRoom());
  EXPECT_EQ(head->title(), QStringLiteral("<b>launch</b>"));
  EXPECT_TRUE(head->showsHash());
  EXPECT_EQ(head->subtitleTexts(), (QStringList{"2 members", "Ship it"}));
  EXPECT_TRUE(harness.model->calls.empty());  // members are there
  for (const QLabel* label : head->findChildren<QLabel*>()) {
    if (!label->text().isEmpty() && label->text() != QStringLiteral("#")) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  // The subtitle follows the members.
  harness.model->memberLists["r1"].push_back({"c", "member"});
  // Adding to the list announces nothing by itself; this does. The subtitle is read straight
  // after, so it must be up to date when tell returns.
  harness.model->tell(model::AppField::members);
  EXPECT_EQ(head->subtitleTexts(), (QStringList{"3 members", "Ship it"}));
}

// A change of the room that leaves the subtitle as it was keeps its labels: made again, they would
// be shown on a later turn and lay the head (and the history under it) out twice per message.
TEST_F(RoomHeadWidgetTest, TheSubtitleKeepsItsLabelsUntilItsTextsChange) {
  harness.model->rooms.push_back(conversationRoom("r1", "group"));
  harness.model->memberLists["r1"] = {{"a", "member"}, {"b", "member"}};
  auto head = open();
  head->show();
  // A QPointer turns null when its label is deleted. A new label made at the old one's address
  // therefore can't pass for it in the comparisons below.
  const auto subtitleLabel = [&head](const QString& text) -> QPointer<QLabel> {
    for (QLabel* label : head->findChildren<QLabel*>()) {
      if (label->text() == text) return label;
    }
    return nullptr;
  };
  const QPointer<QLabel> members = subtitleLabel(QStringLiteral("2 members"));
  const QPointer<QLabel> encrypted = subtitleLabel(QStringLiteral("Encrypted"));
  ASSERT_NE(members, nullptr);
  ASSERT_NE(encrypted, nullptr);
  const std::size_t before = head->refreshes();
  emit harness.model->roomChanged("r1");
  harness.drain();
  // Shows that the head did read the model again, so the unchanged labels below were kept and not
  // merely missed by the signal.
  EXPECT_EQ(head->refreshes(), before + 1);
  EXPECT_EQ(subtitleLabel(QStringLiteral("2 members")), members);
  EXPECT_EQ(subtitleLabel(QStringLiteral("Encrypted")), encrypted);

  harness.model->memberLists["r1"].push_back({"c", "member"});
  harness.model->tell(model::AppField::members);
  harness.drain();
  // "Encrypted" has a label of its own outside subtitleTexts, so the count stands alone here.
  EXPECT_EQ(head->subtitleTexts(), (QStringList{"3 members"}));
  EXPECT_NE(subtitleLabel(QStringLiteral("3 members")), nullptr);
  // The old label has to be gone from the head's children, not just hidden, since findChildren
  // returns hidden widgets too.
  EXPECT_EQ(subtitleLabel(QStringLiteral("2 members")), nullptr);
}

TEST_F(RoomHeadWidgetTest, ADirectMessageShowsItsPartnersPresenceAndLoadsMissingMembers) {
  harness.model->rooms.push_back(conversationRoom("r1", "dm"));
  harness.model->partners["r1"] = "ann";
  harness.facts->presenceMap["ann"] = "auto";
  auto head = open();
  EXPECT_FALSE(head->showsHash());
  EXPECT_EQ(head->subtitleTexts(), (QStringList{"Online"}));
  // The room has no member list, so the head asks for one, once. The partner's presence is shown
  // without waiting for it.
  EXPECT_EQ(harness.model->calls, (std::vector<std::string>{"loadMembers r1"}));
  harness.facts->presenceMap["ann"] = "dnd";
  harness.model->tell(model::AppField::presence);
  EXPECT_EQ(head->subtitleTexts(), (QStringList{"Do not disturb"}));
}

// Each step is one turn's change; a head reads the model again only for its own room, its members,
// and the people it shows: a direct message's partner (name, photo, presence) and the members.
TEST_F(RoomHeadWidgetTest, AHeadRefreshesOnlyForItsRoomAndThePeopleItShows) {
  testing::FakeConversationModel& model = *harness.model;
  // d1: the user's direct message with Ben; g1: a group of the user, Ana and Cy.
  testing::fillFromScenario(harness, testing::loadScreenScenario("team"));
  RoomHead direct(harness.context(), "d1", {});
  RoomHead group(harness.context(), "g1", {});
  harness.drain();
  struct Step {
    const char* name;
    std::function<void()> change;
    // The rise expected from this step alone, not a running total: the loop reads both counters
    // just before each change.
    std::size_t direct;  // refreshes of each head
    std::size_t group;
  };
  const std::vector<Step> steps{
      {"the partner", [&] { emit harness.facts->peopleChanged({"ben"}); }, 1, 0},
      {"a group member", [&] { emit harness.facts->peopleChanged({"cy"}); }, 0, 1},
      {"the user, a member of both",
       [&] {
         // One match is enough: "zed" is in neither room, but "me" belongs to both.
         emit harness.facts->peopleChanged({"me", "zed"});
       },
       1, 1},
      {"someone neither shows", [&] { emit harness.facts->peopleChanged({"zed"}); }, 0, 0},
      {"the partner's presence", [&] { emit harness.facts->presenceChanged({"ben"}); }, 1, 0},
      {"a member's presence: a group shows none",
       [&] {
         emit harness.facts->presenceChanged({"ana", "cy"});
       },
       0, 0},
      {"the group room", [&] { emit model.roomChanged("g1"); }, 0, 1},
      {"the group's members",
       [&] {
         // This member stays for the later steps, which is why the group ends with 4 members: the
         // user, Ana, Cy and "dee".
         model.memberLists["g1"].push_back({"dee", "member"});
         model.tell(model::AppField::members);
       },
       0, 1},
      {"members of a third room",
       [&] {
         // The announcement says that members changed but not in which room. Each head has to find
         // out that its own list is the same, or every room's load would refresh both.
         model.memberLists["r9"] = {{"zed", "member"}};
         model.tell(model::AppField::members);
       },
       0, 0},
  };
  for (const Step& step : steps) {
    const std::size_t directBefore = direct.refreshes();
    const std::size_t groupBefore = group.refreshes();
    step.change();
    EXPECT_EQ(direct.refreshes() - directBefore, step.direct) << step.name;
    EXPECT_EQ(group.refreshes() - groupBefore, step.group) << step.name;
  }
  EXPECT_EQ(group.subtitleTexts(), (QStringList{"4 members"}));
}

TEST_F(RoomHeadWidgetTest, TheTitleAndTheDetailsButtonAskForTheDetails) {
  harness.model->rooms.push_back(conversationRoom("r1"));
  // Declared before the head, whose callback keeps a pointer to it.
  int infos = 0;
  auto head = open(&infos);
  head->show();
  QToolButton* details = testing::widgetNamed<QToolButton>(head.get(), QStringLiteral("Chat details"));
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->toolTip(), QStringLiteral("Chat details"));
  QTest::mouseClick(details, Qt::LeftButton);
  EXPECT_EQ(infos, 1);
  QAbstractButton* title = head->titleButton();
  EXPECT_EQ(title->accessibleDescription(), QStringLiteral("Shows the chat's details"));
  // Clicks two pixels from the right edge, so the title button must answer across its whole width
  // and not just near the start of its text.
  QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 2, title->height() / 2));
  EXPECT_EQ(infos, 2);
}

TEST_F(RoomHeadWidgetTest, ALongTitleAndTopicKeepTheDetailsButtonInView) {
  harness.model->rooms.push_back(conversationRoom("r1", "channel"));
  // Neither the title nor the topic has a space to break at, so their full width would push the
  // button far outside a head 360 wide.
  harness.facts->roomTitles["r1"] = std::string(200, 'w');
  harness.model->logs["r1"] = testing::logWithTopic(std::string(300, 't'));
  auto head = open();
  head->resize(360, 72);
  head->show();
  QApplication::processEvents();
  EXPECT_LE(head->detailsButton()->geometry().right(), 360);
  EXPECT_GE(head->detailsButton()->geometry().left(), 0);
  EXPECT_EQ(head->title(), QString(200, QLatin1Char('w')));  // the whole title stays the label's text
}

// The ink of the first glyph of a label's drawn text, in the head's picture: its top and bottom rows.
struct GlyphInk {
  // -1 means that no ink was found.
  int top = -1;
  int bottom = -1;
};
// Scans the label's columns from the left and stops after the first run of inked ones. The label's
// place in the head is used directly as pixel coordinates, so the picture needs one pixel for each
// unit of widget size.
GlyphInk firstGlyphInk(const QImage& picture, const QWidget& head, const QLabel& label) {
  const QRect box(label.mapTo(&head, QPoint(0, 0)), label.size());
  // The top right corner is taken as the background, so the text must not reach it.
  const QColor background = picture.pixelColor(box.right(), box.top());
  const auto inked = [&](int x, int y) {
    const QColor colour = picture.pixelColor(x, y);
    // The three channel differences are added up: 40 in each gives 120 and counts as background,
    // 60 in each gives 180 and counts as ink. Faint edges from smoothing are thereby left out.
    return std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green()) +
               std::abs(colour.blue() - background.blue()) >
           150;
  };
  GlyphInk ink;
  bool started = false;
  for (int x = box.left(); x <= box.right(); ++x) {
    bool column = false;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      if (!inked(x, y)) continue;
      column = true;
      if (ink.top < 0 || y < ink.top) ink.top = y;
      ink.bottom = std::max(ink.bottom, y);
    }
    // A blank column after ink ends the first glyph. Going on would take in the "l" of "Plans" or
    // the "y" and "p" of "Encrypted", whose strokes reach other heights than the capitals. Blank
    // columns before the first ink are passed over.
    if (started && !column) break;
    started = started || column;
  }
  return ink;
}

// The subtitle is one line: its parts and "Encrypted" in one font, their capitals standing on one
// baseline and reaching one height ("Plans" and "Encrypted" both begin with one).
TEST_F(RoomHeadWidgetTest, TheSubtitlesPartsAndEncryptedShareOneFontAndOneBaseline) {
  harness.model->rooms.push_back(conversationRoom("r1", "group"));
  harness.model->logs["r1"] = testing::logWithTopic("Plans");
  harness.model->memberLists["r1"] = {{"a", "member"}, {"b", "member"}};
  auto head = open();
  head->show();
  QApplication::processEvents();
  ASSERT_EQ(head->subtitleTexts(), (QStringList{"2 members", "Plans"}));
  std::map<QString, const QLabel*> parts;
  for (const QLabel* label : head->findChildren<QLabel*>()) {
    if (label->isVisible() && !label->text().isEmpty()) parts[label->text()] = label;
  }
  // operator[] gives null for a text that no visible label shows, and the assertion below stops
  // the test before such a pointer is used.
  const QLabel* members = parts[QStringLiteral("2 members")];
  const QLabel* topic = parts[QStringLiteral("Plans")];
  const QLabel* encrypted = parts[QStringLiteral("Encrypted")];
  ASSERT_TRUE(members && topic && encrypted);
  EXPECT_EQ(encrypted->font(), topic->font());
  EXPECT_EQ(members->font(), topic->font());
  EXPECT_EQ(encrypted->geometry().top(), topic->geometry().top());
  EXPECT_EQ(encrypted->height(), topic->height());

  const QImage picture = head->grab().toImage();
  const GlyphInk capitalP = firstGlyphInk(picture, *head, *topic);
  const GlyphInk capitalE = firstGlyphInk(picture, *head, *encrypted);
  // Without these two checks, labels with no ink would both give -1 for top and bottom and pass as
  // equal.
  ASSERT_GE(capitalP.top, 0);
  ASSERT_GE(capitalE.top, 0);
  EXPECT_EQ(capitalE.bottom, capitalP.bottom) << "one baseline";
  EXPECT_EQ(capitalE.bottom - capitalE.top, capitalP.bottom - capitalP.top) << "one size";
}

TEST_F(RoomHeadWidgetTest, AnUnknownRoomShowsNothingAndLoadsNothing) {
  // The fakes hold no room "r1" here. Its members are missing as well, but unlike for the direct
  // message above, no load may be asked for.
  auto head = open();
  EXPECT_FALSE(head->showsRoom());
  EXPECT_TRUE(head->title().isEmpty());
  EXPECT_TRUE(head->subtitleTexts().isEmpty());
  EXPECT_TRUE(harness.model->calls.empty());
}

}  // namespace
}  // namespace corvane::app::desktop
