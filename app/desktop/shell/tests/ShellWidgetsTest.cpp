// The home window's small widgets over the model: connection status, error toast, empty detail,
// rail, search field and results.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include "app/desktop/shell/ConnectionStatus.h"
#include "app/desktop/shell/EmptyDetail.h"
#include "app/desktop/shell/ErrorToast.h"
#include "app/desktop/shell/MacRail.h"
#include "app/desktop/shell/MacSearchField.h"
#include "app/desktop/shell/MacSearchResults.h"
#include "app/desktop/shell/SearchResultText.h"
#include "app/desktop/shell/UnreadRooms.h"
#include "app/look/Palette.h"
#include "app/desktop/shell/tests/ShellWidgetFixture.h"
#include "app/model/testing/ModelSeed.h"

namespace corvane::app::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ShellWidgetsTest : public testing::ShellWidgetFixture {
 protected:
  void advance(milliseconds by) {
    timers->advance(by);
    main.drain();
  }
};

TEST_F(ShellWidgetsTest, ConnectionStatusFollowsTheSocket) {
  openSignedOut();
  ConnectionStatus status(*model);
  EXPECT_EQ(status.text(), "Connecting\u2026");
  EXPECT_FALSE(status.showsHalo());
  model::testing::seed(*model).presenceBoard().connected.set(true);
  EXPECT_EQ(status.text(), "Connected \u00B7 End-to-end encrypted");
  EXPECT_TRUE(status.showsHalo());
  EXPECT_NE(testing::namedWidget<QLabel>(status, "Connected \u00B7 End-to-end encrypted"), nullptr);
  model::testing::seed(*model).presenceBoard().connected.set(false);
  EXPECT_EQ(status.text(), "Connecting\u2026");
  EXPECT_FALSE(status.showsHalo());
}

TEST_F(ShellWidgetsTest, TextsFollowTheAppearance) {
  openSignedOut();
  testing::AppearanceScope light(look::Appearance::light);
  ConnectionStatus status(*model);
  EmptyDetail detail(true);
  auto* statusText = testing::namedWidget<QLabel>(status, "Connecting…");
  auto* title = testing::namedWidget<QLabel>(detail, "Pick up a conversation");
  ASSERT_TRUE(statusText && title);
  EXPECT_EQ(statusText->palette().color(QPalette::WindowText), look::Palette::secondaryText.resolve(look::Appearance::light));
  {
    testing::AppearanceScope dark(look::Appearance::dark);
    EXPECT_EQ(statusText->palette().color(QPalette::WindowText), look::Palette::secondaryText.resolve(look::Appearance::dark));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), look::Palette::text.resolve(look::Appearance::dark));
  }
  EXPECT_EQ(title->palette().color(QPalette::WindowText), look::Palette::text.resolve(look::Appearance::light));
}

TEST_F(ShellWidgetsTest, ToastAThenBFourSecondsLater) {
  openSignedOut();
  model->showError("A");
  ErrorToast toast(*model, *timers, main);
  EXPECT_EQ(toast.text(), "A");
  advance(seconds(4));
  model->showError("B");
  EXPECT_EQ(toast.text(), "B");
  advance(seconds(2));
  EXPECT_EQ(model->error(), "B");  // A's time ended without touching B
  advance(milliseconds(3999));
  EXPECT_EQ(model->error(), "B");
  advance(milliseconds(1));
  EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(ShellWidgetsTest, ToastDismissedAfterTwoSeconds) {
  openSignedOut();
  model->showError("A");
  ErrorToast toast(*model, *timers, main);
  advance(seconds(2));
  auto* dismiss = testing::namedWidget<QToolButton>(toast, "Dismiss");
  ASSERT_NE(dismiss, nullptr);
  dismiss->click();
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(timers->pending(), 0u);
}

TEST_F(ShellWidgetsTest, ToastSameTextAgainShowsSixSecondsMore) {
  openSignedOut();
  model->showError("A");
  ErrorToast toast(*model, *timers, main);
  advance(seconds(6));
  ASSERT_EQ(model->error(), std::nullopt);
  model->showError("A");
  EXPECT_EQ(toast.text(), "A");
  advance(seconds(5));
  EXPECT_EQ(model->error(), "A");
  advance(seconds(1));
  EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(ShellWidgetsTest, ToastTornDownLeavesTheError) {
  openSignedOut();
  model->showError("Log in again.");
  {
    ErrorToast toast(*model, *timers, main);
    advance(seconds(3));
  }
  advance(seconds(10));
  EXPECT_EQ(model->error(), "Log in again.");
}

TEST_F(ShellWidgetsTest, EmptyDetailGreetsByRooms) {
  EmptyDetail detail(false);
  EXPECT_EQ(detail.title(), "Start your first chat");
  EXPECT_EQ(detail.subtitle(), "Message anyone in your organization. Only the people in a chat can read it.");
  detail.setHasRooms(true);
  EXPECT_EQ(detail.title(), "Pick up a conversation");
  EXPECT_EQ(detail.subtitle(), "Choose a chat on the left, or start a new one.");
  EXPECT_NE(testing::namedWidget<QLabel>(detail, "Pick up a conversation"), nullptr);
  QSignalSpy newChat(&detail, &EmptyDetail::newChat);
  testing::namedWidget<QPushButton>(detail, "New conversation")->click();
  EXPECT_EQ(newChat.count(), 1);
}

TEST_F(ShellWidgetsTest, RailBadgeCounts) {
  openSignedOut();
  MacRail rail(*model);
  RailItem* chats = rail.item(RailAction::chats);
  ASSERT_NE(chats, nullptr);
  const std::pair<int, const char*> counts[] = {{0, ""}, {7, "7"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
  for (const auto& [count, text] : counts) {
    rail.setUnread(count);
    EXPECT_EQ(chats->badgeText(), text) << count;
  }
  EXPECT_TRUE(rail.item(RailAction::askAI)->badgeText().isEmpty());
}

TEST_F(ShellWidgetsTest, RailCountLeavesOutDeletedRooms) {
  openSignedOut();
  std::vector<model::RoomSummary> rooms(3);
  for (std::size_t index = 0; index < rooms.size(); ++index) {
    rooms[index].roomId = "r" + std::to_string(index);
    rooms[index].type = model::RoomType::group;
    rooms[index].lastSeq = 4;
  }
  rooms[1].state = "deleted";
  rooms[2].state = "archived";
  model::testing::seed(*model).directory().rooms.set(rooms);
  MacRail rail(*model);
  rail.setUnread(static_cast<int>(unreadRoomCount(model->rooms())));
  EXPECT_EQ(rail.item(RailAction::chats)->badgeText(), "1");
}

TEST_F(ShellWidgetsTest, RailUnderLinkKeepsOnlyAssistantAndNewInert) {
  openSignedOut();
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  MacRail rail(*model);
  rail.show();
  QSignalSpy chats(&rail, &MacRail::chats);
  QSignalSpy askAI(&rail, &MacRail::askAI);
  QSignalSpy created(&rail, &MacRail::newConversation);
  QSignalSpy settings(&rail, &MacRail::settings);
  for (const RailAction action : {RailAction::askAI, RailAction::newConversation}) {
    EXPECT_FALSE(rail.item(action)->isEnabled());
    EXPECT_DOUBLE_EQ(rail.item(action)->drawnOpacity(), 0.4);
    QTest::mouseClick(rail.item(action), Qt::LeftButton);
  }
  EXPECT_EQ(askAI.count(), 0);
  EXPECT_EQ(created.count(), 0);
  QTest::mouseClick(rail.item(RailAction::chats), Qt::LeftButton);
  QTest::mouseClick(rail.item(RailAction::settings), Qt::LeftButton);
  testing::namedWidget<QAbstractButton>(rail, "Corvane Chat home")->click();
  testing::namedWidget<QAbstractButton>(rail, "Your profile and settings")->click();
  EXPECT_EQ(chats.count(), 2);
  EXPECT_EQ(settings.count(), 2);
  EXPECT_DOUBLE_EQ(rail.item(RailAction::chats)->drawnOpacity(), 1.0);
  EXPECT_EQ(rail.item(RailAction::settings)->toolTip(), "Settings (Ctrl+,)");
  EXPECT_EQ(rail.item(RailAction::settings)->accessibleName(), "Settings");

  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::ready);
  EXPECT_TRUE(rail.item(RailAction::askAI)->isEnabled());
  QTest::mouseClick(rail.item(RailAction::askAI), Qt::LeftButton);
  EXPECT_EQ(askAI.count(), 1);
}

TEST_F(ShellWidgetsTest, RailAvatarWithoutASession) {
  openSignedOut();
  MacRail rail(*model);
  EXPECT_EQ(rail.avatarUser(), "");
  EXPECT_FALSE(rail.avatarOnline());
  ASSERT_NE(rail.avatarSlot(), nullptr);
  EXPECT_EQ(rail.avatarSlot()->size(), QSize(38, 38));
}

TEST_F(ShellWidgetsTest, RailAvatarOfTheSignedInUserOfflineWhenInvisible) {
  openReady();
  MacRail rail(*model);
  QSignalSpy changed(&rail, &MacRail::avatarChanged);
  EXPECT_EQ(rail.avatarUser(), "alice");
  model::testing::seed(*model).presenceBoard().connected.set(true);
  EXPECT_TRUE(rail.avatarOnline());
  model::testing::seed(*model).presenceBoard().myStatus.set("invisible");
  EXPECT_FALSE(rail.avatarOnline());
  model::testing::seed(*model).presenceBoard().myStatus.set("busy");
  EXPECT_TRUE(rail.avatarOnline());
  model::testing::seed(*model).presenceBoard().connected.set(false);
  EXPECT_FALSE(rail.avatarOnline());
  EXPECT_EQ(changed.count(), 4);
}

TEST_F(ShellWidgetsTest, SearchFieldClearButtonComesAndGoes) {
  MacSearchField search;
  QSignalSpy typed(&search, &MacSearchField::textChanged);
  auto* clear = testing::namedWidget<QToolButton>(search, "Clear search");
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(clear->isHidden());
  QTest::keyClicks(search.field(), "l");
  EXPECT_FALSE(clear->isHidden());
  QTest::keyClicks(search.field(), "unch");
  clear->click();
  EXPECT_TRUE(clear->isHidden());
  EXPECT_EQ(search.text(), "");
  ASSERT_GE(typed.count(), 2);
  EXPECT_EQ(typed.last().at(0).toString(), "");
  EXPECT_EQ(search.field()->placeholderText(), "Search messages");
}

TEST_F(ShellWidgetsTest, SearchFocusRingOnlyWithFocus) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* other = new QLineEdit(&window);
  auto* search = new MacSearchField(&window);
  layout->addWidget(other);
  layout->addWidget(search);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  other->setFocus();
  EXPECT_FALSE(search->showsFocusRing());
  search->field()->setFocus();
  EXPECT_TRUE(search->showsFocusRing());
  other->setFocus();
  EXPECT_FALSE(search->showsFocusRing());
}

class SearchResultsTest : public testing::ShellWidgetFixture {
 protected:
  void addSearchLine(const std::string& room, std::uint64_t seq, const std::string& user, std::string text) {
    model::Line line;
    line.seq = seq;
    line.msgId = room + "-" + std::to_string(seq);
    line.user = user;
    line.at = model::Instant{} + std::chrono::seconds(1'700'000'000 + static_cast<std::int64_t>(seq));
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = std::move(text);
    line.payload = std::move(payload);
    model::testing::seed(*model).histories().logs.edit([&](auto& logs) { logs[room].insert(std::move(line)); });
  }
};

TEST_F(SearchResultsTest, RowsOpenTheirRoomAndFollowTheModel) {
  openSignedOut();
  model::RoomSummary listed;
  listed.roomId = "r1";
  listed.type = model::RoomType::group;
  model::testing::seed(*model).directory().rooms.set({listed});
  model::testing::seed(*model).directory().people.set({{"bo", model::Person{"bo", "Bo Berg"}}});
  addSearchLine("r1", 1, "bo", "Lunch at noon?");
  addSearchLine("gone", 2, "cy", "lunch <b>later</b>");

  MacSearchResults results(*model);
  QSignalSpy open(&results, &MacSearchResults::open);
  results.setQuery(" a");
  EXPECT_TRUE(results.rows().empty());
  EXPECT_EQ(results.nothingFoundText(), "Nothing found for \u201C a\u201D.");
  EXPECT_NE(testing::namedWidget<QLabel>(results, "Nothing found for \u201C a\u201D."), nullptr);

  results.setQuery("LUNCH");
  ASSERT_EQ(results.rows().size(), 2u);
  EXPECT_TRUE(results.nothingFoundText().isEmpty());
  EXPECT_EQ(results.rows()[0].title, "Chat");
  EXPECT_EQ(results.rows()[0].message, "cy: lunch <b>later</b>");
  EXPECT_EQ(results.rows()[1].message, "Bo Berg: Lunch at noon?");
  auto* row = testing::namedWidget<QAbstractButton>(results, "Group: Bo Berg: Lunch at noon?");
  ASSERT_NE(row, nullptr);
  row->click();
  ASSERT_EQ(open.count(), 1);
  EXPECT_EQ(open.at(0).at(0).toString(), "r1");

  // The message stays plain text: the tags are shown as typed.
  auto* later = testing::namedWidget<SearchResultText>(results, "cy: lunch <b>later</b>");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->shownLines(400), QStringList{QStringLiteral("cy: lunch <b>later</b>")});
  for (const QLabel* label : results.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

  addSearchLine("r1", 3, "bo", "lunch again");  // arrives while shown
  EXPECT_EQ(results.rows().size(), 3u);
}

TEST_F(SearchResultsTest, AResultsTextFitsItsWidthInTwoLinesAtMost) {
  const QString longText = QStringLiteral("Bo Berg: ") + QStringLiteral("lunch plans for the whole team ").repeated(8);
  SearchResultText text(longText, QFont(), look::Palette::secondaryText);
  const QFontMetricsF metrics(text.font());
  for (const int width : {120, 220, 400}) {
    SCOPED_TRACE(width);
    const QStringList lines = text.shownLines(width);
    ASSERT_EQ(lines.size(), SearchResultText::kMaxLines);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width);
    EXPECT_EQ(text.heightForWidth(width), qCeil(metrics.lineSpacing() * 2));
  }
  // A short text keeps one line and no ellipsis; line breaks in it do not start new lines.
  SearchResultText shortText(QStringLiteral("Bo Berg: lunch\nat noon"), QFont(), look::Palette::secondaryText);
  EXPECT_EQ(shortText.shownLines(400), QStringList{QStringLiteral("Bo Berg: lunch at noon")});
  EXPECT_EQ(shortText.heightForWidth(400), qCeil(metrics.lineSpacing()));
}

}  // namespace
}  // namespace corvane::app::desktop
