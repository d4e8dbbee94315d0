// The home window's small widgets over the model: connection status, error toast, empty detail,
// rail, search field and results.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/ConnectionStatus.h"
#include "app/desktop/shell/EmptyDetail.h"
#include "app/desktop/shell/ErrorToast.h"
#include "app/desktop/shell/HomeRail.h"
#include "app/desktop/shell/SearchField.h"
#include "app/desktop/shell/SearchResultDelegate.h"
#include "app/desktop/shell/SearchResultItems.h"
#include "app/desktop/shell/SearchResultText.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/desktop/shell/UnreadRooms.h"
#include "app/desktop/shell/tests/ShellWidgetFixture.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/look/Palette.h"
#include "app/model/testing/ModelSeed.h"

namespace corvane::app::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ShellWidgetsTest : public testing::ShellWidgetFixture {
 protected:
  // Timers that come due may hand their work to main, so the drain is needed before a test looks
  // at the result.
  void advance(milliseconds by) {
    timers->advance(by);
    main.drain();
  }
};

TEST_F(ShellWidgetsTest, ConnectionStatusFollowsTheSocket) {
  openSignedOut();
  // Nothing is connected yet in a signed-out model, so the line starts at "Connecting…" without
  // its halo.
  ConnectionStatus status(shell(), main, currentAppearance);
  EXPECT_EQ(status.text(), "Connecting\u2026");
  EXPECT_FALSE(status.showsHalo());
  // The line follows the change at once; no drain is needed before reading it.
  model::testing::seed(*model).presenceBoard().connected.set(true);
  EXPECT_EQ(status.text(), "Connected \u00B7 End-to-end encrypted");
  EXPECT_TRUE(status.showsHalo());
  EXPECT_NE(testing::namedWidget<WrappingText>(status, "Connected \u00B7 End-to-end encrypted"), nullptr);
  model::testing::seed(*model).presenceBoard().connected.set(false);
  EXPECT_EQ(status.text(), "Connecting\u2026");
  EXPECT_FALSE(status.showsHalo());
}

// While the room list is still to be read, the connected line says so rather than showing an empty
// list as the account's, and once its read failed for good it says why; a connection that is down
// says only that.
TEST_F(ShellWidgetsTest, ConnectionStatusSaysWhileTheRoomListIsStillReadOrWhyItIsNot) {
  openSignedOut();
  ConnectionStatus status(shell(), main, currentAppearance);
  const std::optional<std::string> refused = "Your conversations couldn't be loaded (403). Try again.";
  // The rows run in order on one widget, so each also tests the change from the row before. Going
  // from refused to disconnected and back shows that the reason is hidden while the connection is
  // down and returns with it.
  const struct {
    bool connected;
    bool roomsUnread;
    std::optional<std::string> failure;
    const char* text;
  } cases[] = {
      {true, true, std::nullopt, "Connected \u00B7 Reading your conversations\u2026"},
      {true, false, std::nullopt, "Connected \u00B7 End-to-end encrypted"},
      {false, true, std::nullopt, "Connecting\u2026"},
      {true, true, std::nullopt, "Connected \u00B7 Reading your conversations\u2026"},
      {true, false, refused, "Connected \u00B7 Your conversations couldn't be loaded (403). Try again."},
      {false, false, refused, "Connecting\u2026"},
      {true, false, refused, "Connected \u00B7 Your conversations couldn't be loaded (403). Try again."},
      {true, false, std::nullopt, "Connected \u00B7 End-to-end encrypted"},
      {false, false, std::nullopt, "Connecting\u2026"},
  };
  // Three separate changes lead to each row, and only the state after the last is checked. The
  // halo follows the connection alone, while "Try again" needs both a connection and a failure.
  for (const auto& c : cases) {
    model::testing::seed(*model).presenceBoard().connected.set(c.connected);
    model::testing::seed(*model).notices().roomsUnread.set(c.roomsUnread);
    model::testing::seed(*model).notices().roomListFailure.set(c.failure);
    EXPECT_EQ(status.text(), c.text) << c.connected << c.roomsUnread;
    EXPECT_EQ(status.showsHalo(), c.connected) << c.connected << c.roomsUnread;
    EXPECT_NE(testing::namedWidget<WrappingText>(status, c.text), nullptr) << c.text;
    // The status is never shown, so isVisible() would be false throughout. isVisibleTo asks
    // whether the button would show if its parent did.
    EXPECT_EQ(status.tryAgainButton()->isVisibleTo(&status), c.connected && c.failure.has_value()) << c.text;
  }
}

// A list refused for good is read again by the line's "Try again": the rooms come, and the line
// says what it says of a list that was read. The whole sentence is read in the column's width.
TEST_F(ShellWidgetsTest, TryAgainOnTheLineReadsARefusedListAgain) {
  // Set before openReady(), which creates the core through it. The single queued failure is used
  // up by the first listRooms, so the second call returns the one room g1.
  makeCore = [](model::testing::Log calls) {
    auto made = std::make_shared<model::testing::FakeChatSession>(std::move(calls));
    made->roomList = R"([{"roomId":"g1","type":"group","historyMode":"full","state":"active","epoch":1,"lastSeq":0}])";
    made->roomsFailures.push_back(std::make_exception_ptr(bridge::NativeError::http(403, "rooms unavailable (403)")));
    return made;
  };
  openReady();
  model::testing::seed(*model).presenceBoard().connected.set(true);
  ConnectionStatus status(shell(), main, currentAppearance);
  // A width of 240 with the matching height gives the text real geometry without a window, which
  // the wrapping checks below depend on.
  status.resize(240, status.heightForWidth(240));
  ASSERT_TRUE(model->roomListFailure());
  EXPECT_TRUE(model->rooms().empty());
  EXPECT_EQ(status.text(), "Connected \u00B7 Your conversations couldn't be loaded (403). Try again.");
  ASSERT_TRUE(status.tryAgainButton()->isVisibleTo(&status));
  EXPECT_EQ(status.tryAgainButton()->accessibleName(), "Try again");
  // Wrapped within 240 points rather than cut at the edge: several lines, each inside the width.
  auto* text = testing::namedWidget<WrappingText>(status, status.text());
  ASSERT_NE(text, nullptr);
  // More than twice the font's height means the sentence takes more than two lines at this width.
  EXPECT_GT(text->heightForWidth(text->width()), 2 * QFontMetricsF(text->font()).height());
  // idealWidth is the width the laid-out text really uses; the extra 1 allows for rounding.
  EXPECT_LE(text->document().idealWidth(), text->width() + 1);

  // The click starts the second read and the drain completes it. Two listRooms calls in all, one
  // from the opening and one from here, show that a click reads the list exactly once.
  status.tryAgainButton()->click();
  main.drain();
  const std::vector<std::string>& calls = cores.back()->calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "listRooms"), 2);
  ASSERT_EQ(model->rooms().size(), 1u);
  EXPECT_FALSE(model->roomListFailure());
  EXPECT_EQ(status.text(), "Connected \u00B7 End-to-end encrypted");
  EXPECT_FALSE(status.tryAgainButton()->isVisibleTo(&status));
}

TEST_F(ShellWidgetsTest, TextsFollowTheAppearance) {
  openSignedOut();
  testing::AppearanceScope light(look::Appearance::light);
  ConnectionStatus status(shell(), main, currentAppearance);
  EmptyDetail detail(true, {}, currentAppearance);
  auto* statusText = testing::namedWidget<WrappingText>(status, "Connecting…");
  auto* title = testing::namedWidget<QLabel>(detail, "Pick up a conversation");
  ASSERT_TRUE(statusText && title);
  EXPECT_EQ(statusText->palette().color(QPalette::WindowText), look::Palette::secondaryText.resolve(look::Appearance::light));
  {
    // The inner scope turns the existing widgets dark without touching them. When it ends, the
    // light palette comes back, and the last check sees the title follow that too.
    testing::AppearanceScope dark(look::Appearance::dark);
    EXPECT_EQ(statusText->palette().color(QPalette::WindowText), look::Palette::secondaryText.resolve(look::Appearance::dark));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), look::Palette::text.resolve(look::Appearance::dark));
  }
  EXPECT_EQ(title->palette().color(QPalette::WindowText), look::Palette::text.resolve(look::Appearance::light));
}

// Each widget, made in light and left hidden while the desktop turns dark, then shows exactly what
// one made in dark shows: nothing keeps a colour resolved before the switch.
TEST_F(ShellWidgetsTest, WidgetsMadeInLightShowDarkAfterTheSwitch) {
  openReady();
  model->showError("Your settings could not be saved.");
  using Make = std::function<QWidget*()>;
  // Holds makers rather than widgets, because each kind is built twice: once in light and once in
  // dark for comparison.
  const std::vector<std::pair<const char*, Make>> widgets = {
      {"rail", [this] { return new HomeRail(shell(), currentAppearance); }},
      {"connection status", [this] { return new ConnectionStatus(shell(), main, currentAppearance); }},
      {"search field", [this] { return new SearchField(currentAppearance); }},
      {"error toast", [this] { return new ErrorToast(shell(), *timers, main, currentAppearance); }},
      {"empty detail", [this] { return new EmptyDetail(true, {}, currentAppearance); }},
  };
  // What the widgets draw, on a clear image: the window background is the platform's business.
  const auto shot = [](QWidget& widget) {
    // The widget is never shown, so it is sized and its layout activated by hand. The fixed size
    // makes images of two widgets comparable pixel by pixel.
    widget.resize(QSize(300, 420));
    widget.layout()->activate();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without the window background flag leaves the clear fill wherever the widgets
    // paint nothing.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
  };
  for (const auto& [name, make] : widgets) {
    SCOPED_TRACE(name);
    // Declared outside the inner block so that the widget made in light outlives both scopes.
    std::unique_ptr<QWidget> early;
    QImage light;
    {
      // Both scopes last to the end of this block, dark on top of light. They unwind in reverse to
      // the palette that was in force before, which the final comparison takes to look light.
      testing::AppearanceScope lightScope(look::Appearance::light);
      early.reset(make());
      light = shot(*early);
      testing::AppearanceScope darkScope(look::Appearance::dark);
      const std::unique_ptr<QWidget> late(make());
      const QImage dark = shot(*early);
      // Without this check, a widget that draws nothing, or the same in both appearances, would
      // pass the comparison with the late one.
      EXPECT_NE(dark, light);
      EXPECT_EQ(dark, shot(*late));
    }
    // And back: the widget made in light shows light again.
    EXPECT_EQ(shot(*early), light);
  }
}

// An error that is one long word wraps inside the toast: the toast keeps to the column's width.
TEST_F(ShellWidgetsTest, AToastOfOneLongWordWrapsInsideItsWidth) {
  openSignedOut();
  std::string word;
  // 3000 letters with no space or hyphen give the text no ordinary place to break, so it has to
  // break inside the word.
  for (int index = 0; index < 3000; ++index) word += static_cast<char>('a' + index % 26);
  model->showError(word);
  ErrorToast toast(shell(), *timers, main, currentAppearance);
  EXPECT_EQ(toast.text(), QString::fromStdString(word));
  // A larger minimum would let the word's length force the column wider, whatever width the toast
  // is given.
  EXPECT_LT(toast.minimumSizeHint().width(), 300);
  // The height is generous so that only the width limits the text; the last check then makes sure
  // that no wrapped line is cut off at the bottom.
  toast.resize(300, 2000);
  toast.layout()->activate();
  auto* text = toast.findChild<WrappingText*>();
  ASSERT_NE(text, nullptr);
  EXPECT_LE(text->geometry().right(), toast.width());
  EXPECT_LE(text->document().idealWidth(), text->width() + 0.5) << "no line runs past the text's edge";
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

TEST_F(ShellWidgetsTest, ToastAThenBFourSecondsLater) {
  openSignedOut();
  model->showError("A");
  // The toast is made after the error and still shows it, so it takes up an error that is already
  // there and times it from now.
  ErrorToast toast(shell(), *timers, main, currentAppearance);
  EXPECT_EQ(toast.text(), "A");
  // A would end at 6 s. B comes at 4 s and gets its own six seconds, to 10 s: it is still there at
  // 6 s and at 9.999 s, and gone one millisecond later.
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
  ErrorToast toast(shell(), *timers, main, currentAppearance);
  advance(seconds(2));
  auto* dismiss = testing::namedWidget<QToolButton>(toast, "Dismiss");
  ASSERT_NE(dismiss, nullptr);
  dismiss->click();
  EXPECT_EQ(model->error(), std::nullopt);
  // Dismissing must also cancel the running time. A timer left behind could later end an error
  // that it was not started for.
  EXPECT_EQ(timers->pending(), 0u);
}

TEST_F(ShellWidgetsTest, ToastSameTextAgainShowsSixSecondsMore) {
  openSignedOut();
  model->showError("A");
  ErrorToast toast(shell(), *timers, main, currentAppearance);
  // Six seconds bring the first A to its end. The same text raised again counts as a new error
  // with a full time of its own: there after 5 s, gone after 6.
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
    // The toast goes after 3 of its 6 seconds. The 10 that follow pass the moment its time would
    // have ended, so the error remains only if the timer went with the toast.
    ErrorToast toast(shell(), *timers, main, currentAppearance);
    advance(seconds(3));
  }
  advance(seconds(10));
  EXPECT_EQ(model->error(), "Log in again.");
}

// The pane greets by rooms once the list is read; until then it says the list is being read, or
// why it could not be, and then offers "Try again" in place of a new conversation.
TEST_F(ShellWidgetsTest, EmptyDetailGreetsByRoomsOnceTheListIsRead) {
  const std::string refused = "Your conversations couldn't be loaded (403). Try again.";
  // Whether there are rooms matters only once the list is read; the reading and failed rows come
  // in pairs that differ in hasRooms and expect the same words. The last row repeats the first, so
  // the pane must also recover from a failure.
  const struct {
    bool hasRooms;
    ListReading reading;
    const char* title;
    std::string subtitle;
    bool tryAgain;
  } cases[] = {
      {false, {}, "Start your first chat",
       "Message anyone in your organization. Only the people in a chat can read it.", false},
      {true, {}, "Pick up a conversation", "Choose a chat on the left, or start a new one.", false},
      {false, {true, std::nullopt}, "Reading your conversations\u2026",
       "They show on the left as soon as they're read.", false},
      {true, {true, std::nullopt}, "Reading your conversations\u2026",
       "They show on the left as soon as they're read.", false},
      {false, {false, refused}, "Your conversations couldn't be read", refused, true},
      {true, {false, refused}, "Your conversations couldn't be read", refused, true},
      {false, {}, "Start your first chat",
       "Message anyone in your organization. Only the people in a chat can read it.", false},
  };
  // One pane takes all the rows through setState, so anything left from an earlier state would
  // show in a later one.
  EmptyDetail detail(true, {}, currentAppearance);
  QSignalSpy newChat(&detail, &EmptyDetail::newChat);
  QSignalSpy tryAgain(&detail, &EmptyDetail::tryAgain);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    detail.setState(c.hasRooms, c.reading);
    EXPECT_EQ(detail.title(), c.title);
    EXPECT_EQ(detail.subtitle().toStdString(), c.subtitle);
    EXPECT_NE(testing::namedWidget<QLabel>(detail, c.title), nullptr);
    auto* newButton = testing::namedWidget<QPushButton>(detail, "New conversation");
    auto* againButton = testing::namedWidget<QPushButton>(detail, "Try again");
    ASSERT_TRUE(newButton && againButton);
    // Exactly one of the two buttons is offered in each state, and the click below goes to that
    // one.
    EXPECT_EQ(newButton->isVisibleTo(&detail), !c.tryAgain);
    EXPECT_EQ(againButton->isVisibleTo(&detail), c.tryAgain);
    (c.tryAgain ? againButton : newButton)->click();
  }
  // Two of the seven rows are failures and click "Try again"; the other five click "New
  // conversation".
  EXPECT_EQ(tryAgain.count(), 2);
  EXPECT_EQ(newChat.count(), 5);
}

TEST_F(ShellWidgetsTest, RailBadgeCounts) {
  openSignedOut();
  HomeRail rail(shell(), currentAppearance);
  RailItem* chats = rail.item(RailAction::chats);
  ASSERT_NE(chats, nullptr);
  // The steps around 99 and 100 check the limit of the exact figure, and the empty text stands for
  // no badge.
  const std::pair<int, const char*> counts[] = {{0, ""}, {7, "7"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
  for (const auto& [count, text] : counts) {
    rail.setUnread(count);
    EXPECT_EQ(chats->badgeText(), text) << count;
  }
  // The unread count belongs to the chats item alone, even after the rail was given 250.
  EXPECT_TRUE(rail.item(RailAction::askAI)->badgeText().isEmpty());
}

TEST_F(ShellWidgetsTest, RailCountLeavesOutDeletedRooms) {
  openSignedOut();
  // All three rooms have four messages and no read mark. The first keeps an empty state and
  // counts; the deleted and archived ones do not, which leaves "1".
  std::vector<model::RoomSummary> rooms(3);
  for (std::size_t index = 0; index < rooms.size(); ++index) {
    rooms[index].roomId = "r" + std::to_string(index);
    rooms[index].type = model::RoomType::group;
    rooms[index].lastSeq = 4;
  }
  rooms[1].state = "deleted";
  rooms[2].state = "archived";
  model::testing::seed(*model).directory().rooms.set(rooms);
  HomeRail rail(shell(), currentAppearance);
  rail.setUnread(static_cast<int>(unreadRoomCount(model->rooms())));
  EXPECT_EQ(rail.item(RailAction::chats)->badgeText(), "1");
}

TEST_F(ShellWidgetsTest, RailUnderLinkKeepsOnlyAssistantAndNewInert) {
  openSignedOut();
  // Set before the rail is built, so its items start out disabled.
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  HomeRail rail(shell(), currentAppearance);
  rail.show();
  QSignalSpy chats(&rail, &HomeRail::chats);
  QSignalSpy askAI(&rail, &HomeRail::askAI);
  QSignalSpy created(&rail, &HomeRail::newConversation);
  QSignalSpy settings(&rail, &HomeRail::settings);
  // A click on a disabled item must not reach the rail's signals, which the two zero counts after
  // the loop confirm.
  for (const RailAction action : {RailAction::askAI, RailAction::newConversation}) {
    EXPECT_FALSE(rail.item(action)->isEnabled());
    EXPECT_DOUBLE_EQ(rail.item(action)->drawnOpacity(), 0.4);
    QTest::mouseClick(rail.item(action), Qt::LeftButton);
  }
  EXPECT_EQ(askAI.count(), 0);
  EXPECT_EQ(created.count(), 0);
  QTest::mouseClick(rail.item(RailAction::chats), Qt::LeftButton);
  QTest::mouseClick(rail.item(RailAction::settings), Qt::LeftButton);
  // The logo acts like the chats item and the avatar like settings, so each signal is counted
  // twice: once from its item and once from here.
  testing::namedWidget<QAbstractButton>(rail, "Corvane Chat home")->click();
  testing::namedWidget<QAbstractButton>(rail, "Your profile and settings")->click();
  EXPECT_EQ(chats.count(), 2);
  EXPECT_EQ(settings.count(), 2);
  EXPECT_DOUBLE_EQ(rail.item(RailAction::chats)->drawnOpacity(), 1.0);
  EXPECT_EQ(rail.item(RailAction::settings)->toolTip(), "Settings (Ctrl+,)");
  EXPECT_EQ(rail.item(RailAction::settings)->accessibleName(), "Settings");

  // The rail follows the keys while it exists: the assistant becomes enabled and its click gets
  // through without a new rail being made.
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::ready);
  EXPECT_TRUE(rail.item(RailAction::askAI)->isEnabled());
  QTest::mouseClick(rail.item(RailAction::askAI), Qt::LeftButton);
  EXPECT_EQ(askAI.count(), 1);
}

TEST_F(ShellWidgetsTest, RailAvatarWithoutASession) {
  openSignedOut();
  HomeRail rail(shell(), currentAppearance);
  // With nobody signed in the user is empty and offline, but the slot exists at its full 38 by 38,
  // so the rail's layout does not depend on a session.
  EXPECT_EQ(rail.avatarUser(), "");
  EXPECT_FALSE(rail.avatarOnline());
  ASSERT_NE(rail.avatarSlot(), nullptr);
  EXPECT_EQ(rail.avatarSlot()->size(), QSize(38, 38));
}

TEST_F(ShellWidgetsTest, RailAvatarOfTheSignedInUserOfflineWhenInvisible) {
  openReady();
  HomeRail rail(shell(), currentAppearance);
  // Made after the rail, so it counts only changes from here on.
  QSignalSpy changed(&rail, &HomeRail::avatarChanged);
  EXPECT_EQ(rail.avatarUser(), "alice");
  model::testing::seed(*model).presenceBoard().connected.set(true);
  EXPECT_TRUE(rail.avatarOnline());
  // The connection stays up here; the status alone takes the avatar offline.
  model::testing::seed(*model).presenceBoard().myStatus.set("invisible");
  EXPECT_FALSE(rail.avatarOnline());
  model::testing::seed(*model).presenceBoard().myStatus.set("busy");
  EXPECT_TRUE(rail.avatarOnline());
  model::testing::seed(*model).presenceBoard().connected.set(false);
  EXPECT_FALSE(rail.avatarOnline());
  // On when connected, off when invisible, on when busy, off when disconnected: four changes, each
  // told once.
  EXPECT_EQ(changed.count(), 4);
}

TEST_F(ShellWidgetsTest, SearchFieldClearButtonComesAndGoes) {
  SearchField search(currentAppearance);
  QSignalSpy typed(&search, &SearchField::textChanged);
  auto* clear = testing::namedWidget<QToolButton>(search, "Clear search");
  ASSERT_NE(clear, nullptr);
  // The field is never shown, so isHidden() is used: it tells whether the button itself was
  // hidden, not whether it is on screen.
  EXPECT_TRUE(clear->isHidden());
  QTest::keyClicks(search.field(), "l");
  EXPECT_FALSE(clear->isHidden());
  QTest::keyClicks(search.field(), "unch");
  clear->click();
  EXPECT_TRUE(clear->isHidden());
  EXPECT_EQ(search.text(), "");
  // The exact number of signals while typing is left open. What matters is that the last one, from
  // clearing, carries the empty text, so that a listener drops its query as well.
  ASSERT_GE(typed.count(), 2);
  EXPECT_EQ(typed.last().at(0).toString(), "");
  EXPECT_EQ(search.field()->placeholderText(), "Search messages");
}

TEST_F(ShellWidgetsTest, SearchFocusRingOnlyWithFocus) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* other = new QLineEdit(&window);
  auto* search = new SearchField(currentAppearance, &window);
  layout->addWidget(other);
  layout->addWidget(search);
  window.show();
  // Keyboard focus reaches a field only in an active window, so the test activates the window and
  // waits before it moves the focus.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Focus goes to the other field first, so the starting state does not depend on which field the
  // window picks by itself.
  other->setFocus();
  EXPECT_FALSE(search->showsFocusRing());
  search->field()->setFocus();
  EXPECT_TRUE(search->showsFocusRing());
  other->setFocus();
  EXPECT_FALSE(search->showsFocusRing());
}

class SearchResultsTest : public testing::ShellWidgetFixture {
 protected:
  // Puts a line straight into a room's log. The room need not be in the room list, which lets
  // tests search the messages of a room that is not listed.
  void addSearchLine(const std::string& room, std::uint64_t seq, const std::string& user, std::string text) {
    model::Line line;
    line.seq = seq;
    line.msgId = room + "-" + std::to_string(seq);
    line.user = user;
    // The time grows with seq and ignores the room, so in all rooms together a higher seq is a
    // newer hit.
    line.at = model::Instant{} + std::chrono::seconds(1'700'000'000 + static_cast<std::int64_t>(seq));
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = std::move(text);
    line.payload = std::move(payload);
    model::testing::seed(*model).histories().logs.edit([&](auto& logs) { logs[room].insert(std::move(line)); });
    // The insert is followed by a note naming the room and a range of just this line, so that
    // watchers of the model's changes learn of it.
    model->changes().noteLinesInserted(room, model::SeqRange{seq, seq});
  }
  // A message merged into the room's log as one that arrives, newer than the lines added above.
  void arrive(const std::string& room, std::uint64_t seq, const std::string& user, const std::string& text) {
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = text;
    // The base lies far above the one in addSearchLine, so an arriving message is newer than the
    // added lines whatever its seq.
    const model::Instant at = model::Instant{} + std::chrono::seconds(1'800'000'000 + static_cast<std::int64_t>(seq));
    // The message takes its time as text in whole seconds and its payload as JSON, so it goes
    // through the same merge as a received one.
    const bridge::ChatMessage message{
        room,          seq, 1, "dev-x", user, room + "-" + std::to_string(seq), model::formatWholeSecondsISO(at),
        payload.json()};
    // The span covers this one local message and is valid only during the call.
    model::testing::seed(*model).histories().merge(room, std::span<const bridge::ChatMessage>(&message, 1), at);
  }
  // No name is set, so a group made here is titled "Group" while it is listed.
  static model::RoomSummary searchRoom(const std::string& id, model::RoomType type) {
    model::RoomSummary room;
    room.roomId = id;
    room.type = type;
    room.state = "active";
    return room;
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
  // This room is not in the list and this sender is not among the people, so the hit falls back to
  // "Chat" for its title and the plain id "cy" for its sender.
  addSearchLine("gone", 2, "cy", "lunch <b>later</b>");

  SearchResults results(shell(), currentAppearance);
  QSignalSpy open(&results, &SearchResults::open);
  // " a" occurs in "Lunch at noon?", yet nothing is found: the blank does not help a single letter
  // reach the two characters a search needs. The sentence still quotes the query as typed.
  results.setQuery(" a");
  EXPECT_TRUE(results.rows().empty());
  EXPECT_EQ(results.nothingFoundText(), "Nothing found for \u201C a\u201D.");
  EXPECT_NE(testing::namedWidget<WrappingText>(results, "Nothing found for \u201C a\u201D."), nullptr);

  // Case does not matter, and the newest hit comes first: seq 2 from the unlisted room stands
  // above seq 1.
  results.setQuery("LUNCH");
  ASSERT_EQ(results.rows().size(), 2u);
  EXPECT_TRUE(results.nothingFoundText().isEmpty());
  EXPECT_EQ(results.rows()[0].title, "Chat");
  EXPECT_EQ(results.rows()[0].message, "cy: lunch <b>later</b>");
  EXPECT_EQ(results.rows()[1].message, "Bo Berg: Lunch at noon?");
  results.resize(400, 300);
  results.show();
  // The row is looked up by name instead of being assumed, then opened by a real click, so the
  // accessibility tree, the layout and the signal have to agree.
  const int row = testing::searchHitNamed(results, "Group: Bo Berg: Lunch at noon?");
  ASSERT_GE(row, 0);
  testing::clickSearchHit(results, row);
  ASSERT_EQ(open.count(), 1);
  EXPECT_EQ(open.at(0).at(0).toString(), "r1");

  // The message stays plain text: the tags are shown as typed.
  const int later = testing::searchHitNamed(results, "Chat: cy: lunch <b>later</b>");
  ASSERT_GE(later, 0);
  EXPECT_EQ(results.items().hit(later).message->shownLines(400), QStringList{QStringLiteral("cy: lunch <b>later</b>")});
  for (const QLabel* label : results.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

  addSearchLine("r1", 3, "bo", "lunch again");  // arrives while shown
  // The query stays set; the change is taken in when the turn ends and adds a third row.
  main.drain();
  EXPECT_EQ(results.rows().size(), 3u);
}

// Each step changes the model in one turn. Lines anywhere may hold new hits; a room's summary, its
// leaving and a person matter only when a row shows them (its title, its sender); presence never.
TEST_F(SearchResultsTest, TheSearchRunsAgainOnceForATurnThatCanAlterItsRows) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({searchRoom("r1", model::RoomType::group), searchRoom("r2", model::RoomType::group),
                                searchRoom("d1", model::RoomType::dm)});
  // A direct message is titled by the member who is not the signed-in user. That is alice here, so
  // ann gives the title.
  model::testing::seed(*model).directory().members.set({{"d1", {{"alice", "member"}, {"ann", "member"}}}});
  model::testing::seed(*model).directory().people.set({{"bo", model::Person{"bo", "Bo Berg"}}, {"ann", model::Person{"ann", "Ann Lee"}}});
  addSearchLine("r1", 1, "bo", "Lunch at noon?");
  addSearchLine("d1", 2, "alice", "lunch tomorrow?");
  addSearchLine("r2", 3, "cy", "nothing to find here");
  // The seeding turn ends before the results exist, so none of these changes counts as a rebuild
  // later.
  main.drain();
  SearchResults results(shell(), currentAppearance);
  results.setQuery("lunch");
  ASSERT_EQ(results.rows().size(), 2u);
  EXPECT_EQ(results.rows()[0].title, "Ann Lee") << "the direct message's partner titles it";

  // Changes the room's summary only; no line is added, so the hits themselves stay the same.
  const auto summary = [this](const std::string& room) {
    model::testing::seed(*model).directory().editRoom(room, [](model::RoomSummary& changed) { changed.lastSeq += 1; });
  };
  const auto rename = [this](const std::string& user, const std::string& name) {
    model::testing::seed(*model).directory().people.edit([&](auto& people) { people[user] = model::Person{user, name}; });
  };
  const auto leave = [this](const std::string& room) {
    model::testing::seed(*model).directory().rooms.edit([&](auto& rooms) {
      std::erase_if(rooms, [&](const model::RoomSummary& listed) { return listed.roomId == room; });
    });
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    std::size_t rebuilds;
  };
  // The steps share one model and need this order: r2 is changed before it leaves, and r1 leaves
  // last, after the steps that rely on its row having a listed room.
  const std::vector<Step> steps{
      {"a room without hits changed", [&] { summary("r2"); }, 0},
      {"someone no row shows", [&] { rename("zed", "Zed"); }, 0},
      {"the sender's presence",
       [this] { model->handleFrame(R"({"type":"presence","user":"bo","online":true,"status":"busy"})"); }, 0},
      {"a room without hits left", [&] { leave("r2"); }, 0},
      {"a shown room's summary", [&] { summary("r1"); }, 1},
      {"the sender", [&] { rename("bo", "Bo B."); }, 1},
      {"the direct message's partner", [&] { rename("ann", "Ann L."); }, 1},
      {"a matching line in a room without hits", [this] { arrive("r9", 7, "cy", "lunch for all"); }, 1},
      {"a line, a summary and a person in one turn",
       [&] {
         // Each of these three would rebuild the rows by itself; together in one turn they must
         // cost a single rebuild.
         arrive("r9", 8, "cy", "after lunch");
         summary("r1");
         rename("bo", "Bo");
       },
       1},
      {"a shown room left", [&] { leave("r1"); }, 1},
  };
  for (const Step& step : steps) {
    // Only the difference is compared, so a step does not depend on how many rebuilds came before
    // it. The check before the drain shows that nothing runs while the turn is still open.
    const std::size_t before = results.rebuilds();
    step.change();
    EXPECT_EQ(results.rebuilds(), before) << step.name << ": before the turn ended";
    main.drain();
    EXPECT_EQ(results.rebuilds() - before, step.rebuilds) << step.name;
  }
  std::vector<std::string> shown;
  for (const SearchRow& row : results.rows()) shown.push_back(row.title + " | " + row.message);
  // Newest first: the two arrivals in r9, then seq 2 and seq 1. r1 has left the list but its log
  // is still searched, so its hit remains under the title "Chat", with the sender's latest name.
  EXPECT_EQ(shown, (std::vector<std::string>{"Chat | cy: after lunch", "Chat | cy: lunch for all",
                                             "Ann L. | alice: lunch tomorrow?", "Chat | Bo: Lunch at noon?"}));

  // Without a query nothing runs, whatever arrives.
  results.setQuery({});
  // Read after clearing, so whatever the clearing itself added is left out. The line that arrives
  // next would have matched the old query.
  const std::size_t cleared = results.rebuilds();
  arrive("d1", 9, "ann", "lunch again");
  main.drain();
  EXPECT_EQ(results.rebuilds(), cleared);
}

// The hits' list model over the model's changes, under QAbstractItemModelTester: typing grows and
// narrows the hits, a message that arrives while they show is inserted on top, clearing the query
// removes them; the kept hits never reset the list.
TEST_F(SearchResultsTest, TheHitsFollowTheQueryAndTheModelByKey) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({searchRoom("r1", model::RoomType::group)});
  model::testing::seed(*model).directory().people.set({{"bo", model::Person{"bo", "Bo"}}});
  addSearchLine("r1", 1, "bo", "lunch at noon");
  addSearchLine("r1", 2, "bo", "lunar eclipse");
  addSearchLine("r1", 3, "bo", "lunch later");
  addSearchLine("r1", 4, "bo", "dinner");
  main.drain();
  // The later message is sent under the signed-in user's id, and its expected text takes the name
  // from the model instead of a fixed one.
  const std::string me = model->session()->userId();
  SearchResults results(shell(), currentAppearance);
  // Attached before the first query, so each insert and remove below is checked for consistency as
  // it happens.
  testing::CheckedItemModel checked(results.list()->model());
  std::vector<std::string> signalled;
  QAbstractItemModel* items = results.list()->model();
  // The three connections write down the kind and the rows of each change. A reset is recorded as
  // well, so it would fail whichever step caused it.
  QObject::connect(items, &QAbstractItemModel::rowsInserted, items, [&](const QModelIndex&, int first, int last) {
    signalled.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
  });
  QObject::connect(items, &QAbstractItemModel::rowsRemoved, items, [&](const QModelIndex&, int first, int last) {
    signalled.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
  });
  QObject::connect(items, &QAbstractItemModel::modelReset, items, [&] { signalled.push_back("reset"); });

  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> texts;  // the hits' messages, newest first
    std::vector<std::string> signalled;  // the list model's changes
  };
  // "lu" and "lun" match seq 3, 2 and 1, so the second changes nothing in the list. "lunc" drops
  // "lunar eclipse" from the middle, which must be told as the removal of row 1 alone, not as the
  // list being filled again.
  const std::vector<Step> steps{
      {"one character", [&] { results.setQuery("l"); }, {}, {}},
      {"two characters", [&] { results.setQuery("lu"); },
       {"Bo: lunch later", "Bo: lunar eclipse", "Bo: lunch at noon"}, {"insert 0-2"}},
      {"the same hits", [&] { results.setQuery("lun"); },
       {"Bo: lunch later", "Bo: lunar eclipse", "Bo: lunch at noon"}, {}},
      {"narrower", [&] { results.setQuery("lunc"); }, {"Bo: lunch later", "Bo: lunch at noon"}, {"remove 1-1"}},
      {"a message sent meanwhile",
       [&] {
         arrive("r1", 5, me, "lunch with me?");
         // Only this step needs a drain, because a model change waits for the turn to end. A new
         // query is applied inside setQuery, so the other steps are checked right away.
         main.drain();
       },
       {model->titles().personName(me) + ": lunch with me?", "Bo: lunch later", "Bo: lunch at noon"}, {"insert 0-0"}},
      {"cleared", [&] { results.setQuery({}); }, {}, {"remove 0-2"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    signalled.clear();
    step.change();
    std::vector<std::string> texts;
    for (const SearchRow& row : results.rows()) texts.push_back(row.message);
    EXPECT_EQ(texts, step.texts);
    EXPECT_EQ(signalled, step.signalled);
    // The list model must agree with rows(): both tell of the same hits, and a view trusts this
    // count.
    EXPECT_EQ(results.list()->model()->rowCount(), static_cast<int>(step.texts.size()));
    EXPECT_EQ(checked.complaints(), std::vector<std::string>{});
  }
}

// Up and Down move the selected hit, Return opens it, a click opens the hit once; the selected
// and the hovered hit are painted on the hits' fill.
TEST_F(SearchResultsTest, KeysMoveBetweenHitsAndReturnOpensOne) {
  openSignedOut();
  model::testing::seed(*model).directory().rooms.set(
      {searchRoom("r1", model::RoomType::group), searchRoom("r2", model::RoomType::group)});
  addSearchLine("r1", 1, "bo", "lunch at noon");
  addSearchLine("r2", 2, "bo", "lunch later");
  addSearchLine("r1", 3, "bo", "lunch again");
  main.drain();
  // The results need an active window around them, as both the key presses and the selection
  // depend on the list having focus.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* results = new SearchResults(shell(), currentAppearance, &window);
  layout->addWidget(results);
  QSignalSpy open(results, &SearchResults::open);
  results->setQuery("lunch");
  window.resize(360, 400);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QListView& list = *results->list();
  list.setFocus();
  ASSERT_EQ(list.model()->rowCount(), 3);
  // Collects the room of each open signal in order, so a hit opened twice would show as a second
  // entry.
  const auto openedRooms = [&open] {
    std::vector<std::string> rooms;
    for (const QList<QVariant>& call : open) rooms.push_back(call.at(0).toString().toStdString());
    return rooms;
  };

  // Focus comes to the first hit.
  EXPECT_EQ(list.currentIndex().row(), 0);
  // Rows are newest first: r1 (seq 3), r2 (seq 2), r1 (seq 1). Two steps down and one up reach row
  // 1, so Return opens r2; one more up reaches row 0 and opens r1.
  QTest::keyClick(&list, Qt::Key_Down);
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(list.currentIndex().row(), 2);
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(list.currentIndex().row(), 1);
  QTest::keyClick(&list, Qt::Key_Return);
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(list.currentIndex().row(), 0);
  QTest::keyClick(&list, Qt::Key_Return);
  EXPECT_EQ(openedRooms(), (std::vector<std::string>{"r2", "r1"}));

  // The selected hit's top padding is on the fill, the others' are not; a hovered one's is too.
  const auto paddingColour = [&list](int row) {
    const QImage painted = list.viewport()->grab().toImage();
    const QRect rect = list.visualRect(list.model()->index(row, 0));
    // Four pixels under the row's top edge lie in the padding above the text, so the colour read
    // is the background's and not a letter's.
    const QPointF inPadding(rect.center().x(), rect.top() + 4);
    // The grabbed image is in device pixels while the row's rectangle is not, so the point is
    // scaled by the ratio before it is read.
    return painted.pixelColor((inPadding * painted.devicePixelRatio()).toPoint());
  };
  // Row 0 is still the selected one from the key presses; rows 1 and 2 are neither selected nor
  // hovered and must look alike.
  EXPECT_NE(paddingColour(0), paddingColour(1));
  EXPECT_EQ(paddingColour(1), paddingColour(2));
  // The pointer goes back where it was after, as later screenshots show what it hovers.
  const QPoint pointer = QCursor::pos();
  QTest::mouseMove(list.viewport(), list.visualRect(list.model()->index(2, 0)).center());
  QApplication::processEvents();
  EXPECT_EQ(paddingColour(2), paddingColour(0)) << "the hovered hit is not on the fill";
  EXPECT_NE(paddingColour(1), paddingColour(0));

  // Forgets the rooms opened by key. Row 2 is the oldest hit, in r1, and a single entry afterwards
  // shows that one click opens it once.
  open.clear();
  testing::clickSearchHit(*results, 2);
  EXPECT_EQ(openedRooms(), (std::vector<std::string>{"r1"}));
  QCursor::setPos(pointer);
}

// A hit whose message takes a second line when its sender's name grows is placed again: it grows
// and the hit under it moves down, none over another.
TEST_F(SearchResultsTest, AHitThatTakesAnotherLineIsPlacedAgain) {
  openSignedOut();
  model::testing::seed(*model).directory().rooms.set({searchRoom("r1", model::RoomType::group)});
  model::testing::seed(*model).directory().people.set({{"bo", model::Person{"bo", "Bo"}}});
  // This older hit, from a sender whose name never changes, ends up in row 1 and serves as the
  // neighbour that has to move.
  addSearchLine("r1", 1, "cy", "lunch");
  addSearchLine("r1", 2, "bo", "lunch");
  main.drain();
  SearchResults results(shell(), currentAppearance);
  results.setQuery("lunch");
  results.resize(300, 400);
  results.show();
  QApplication::processEvents();
  QListView& list = *results.list();
  // Asks the view again on each call, so the same expression gives the old place before the change
  // and the new one after it.
  const auto place = [&list](int row) { return list.visualRect(list.model()->index(row, 0)); };
  const int oneLine = place(0).height();
  // QRect's bottom() is the last row of pixels inside, so the next hit starts one below it, with
  // neither gap nor overlap.
  EXPECT_EQ(place(1).top(), place(0).bottom() + 1);

  model::testing::seed(*model).directory().people.edit([](auto& people) {
    people["bo"] = model::Person{"bo", "Bo Berg of the long name that fills a whole line of the results"};
  });
  // The drain brings the new name into the hits, and the events after it let the view place its
  // rows again.
  main.drain();
  QApplication::processEvents();
  // Checks first that the longer name really takes two lines at the width the hit gives its
  // message; otherwise the height checks would prove nothing.
  ASSERT_EQ(results.items().hit(0).message->shownLines(searchHitMessageWidth(place(0).width())).size(), 2);
  EXPECT_GT(place(0).height(), oneLine);
  EXPECT_EQ(place(1).top(), place(0).bottom() + 1);
  // The lower hit only moves; its own text did not change, so neither may its height.
  EXPECT_EQ(place(1).height(), oneLine);
}

TEST_F(SearchResultsTest, AResultsTextFitsItsWidthInTwoLinesAtMost) {
  // Over 250 characters, enough to need more than two lines even at the widest width tried, so the
  // text is cut in each pass.
  const QString longText = QStringLiteral("Bo Berg: ") + QStringLiteral("lunch plans for the whole team ").repeated(8);
  SearchResultText text(longText, QFont());
  const QFontMetricsF metrics(text.font());
  for (const int width : {120, 220, 400}) {
    SCOPED_TRACE(width);
    const QStringList lines = text.shownLines(width);
    ASSERT_EQ(lines.size(), SearchResultText::kMaxLines);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    // The space at which a line was broken may hang over the edge, so it is trimmed before
    // measuring.
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width);
    // The height comes from the lines shown, not from the whole text, and is rounded up so that
    // the second line is not clipped.
    EXPECT_EQ(text.heightForWidth(width), qCeil(metrics.lineSpacing() * 2));
  }
  // A short text keeps one line and no ellipsis; line breaks in it do not start new lines.
  SearchResultText shortText(QStringLiteral("Bo Berg: lunch\nat noon"), QFont());
  // The line break is shown as a space, so a message with many breaks cannot make its hit taller
  // than its width requires.
  EXPECT_EQ(shortText.shownLines(400), QStringList{QStringLiteral("Bo Berg: lunch at noon")});
  EXPECT_EQ(shortText.heightForWidth(400), qCeil(metrics.lineSpacing()));
}

}  // namespace
}  // namespace corvane::app::desktop
