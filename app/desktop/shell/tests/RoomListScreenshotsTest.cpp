// The room list rendered offscreen, light and dark, under screenshots/shell/: the keys banner, the
// pinned, folder and rest sections, unread, muted, flagged and failed rows and a selected row; and
// the home window around it with a toast; emoji in titles and previews.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QListView>
#include <QPushButton>
#include <QtMath>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/HomeListColumn.h"
#include "app/desktop/shell/HomeView.h"
#include "app/desktop/shell/SearchField.h"
#include "app/desktop/components/ListPersonAvatars.h"
#include "app/desktop/shell/SearchResultDelegate.h"
#include "app/desktop/shell/SearchResultItems.h"
#include "app/desktop/shell/SearchResultText.h"
#include "app/desktop/shell/tests/RoomListFixture.h"
#include "app/model/testing/ModelSeed.h"

namespace corvane::app::desktop {
namespace {

// The window's sheets are not what these pictures show.
QDialog* noSheets(const HomeSheetRequest&, QWidget*) { return nullptr; }

// Each test runs once per appearance, and the appearance's label ends the picture's name so that
// the light and dark runs don't overwrite each other.
class RoomListScreenshots : public testing::RoomListFixture, public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(RoomListScreenshots, Sections) {
  // Held for the whole test and made before any widget, so that everything is built and painted in
  // the one appearance.
  testing::AppearanceScope appearance(GetParam());
  openReady();
  seedSections();
  // Missing keys bring up the keys banner, which the seeded sections alone don't show.
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  auto view = makeList(QSize(340, 760));
  view->setSelection(std::string("ops"));
  testing::saveShellScreenshot(
      *view, QSize(340, 760),
      QStringLiteral("room-list-%1").arg(QString::fromUtf8(testing::appearanceLabel(GetParam()))));
  // The rows are painted rather than made of widgets, so their titles are looked for in the
  // accessibility tree.
  const QStringList names = testing::accessibleNames(*view);
  // Four room titles and four section headers; "Side" must show although its folder is empty.
  for (const char* name : {"Design", "Launch", "Ops", "Lunch", "Pinned", "Work", "Side", "Chats"}) {
    EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name << ": " << names.join(", ").toStdString();
  }
}

TEST_P(RoomListScreenshots, HomeWindowAroundTheList) {
  testing::AppearanceScope appearance(GetParam());
  openReady();
  seedSections();
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  model::testing::seed(*model).presenceBoard().connected.set(true);
  model->showError("Your settings could not be saved.");
  // Declared before the window, which holds a pointer to it, so it is destroyed after the window.
  HomeCommands commands;
  // Asked before the window exists: the commands must keep the request until the window takes it
  // up, which the selection check below proves.
  commands.showRoom("ops");
  // `makeList` would create the components, but this test builds the whole window itself and so
  // has to do it here.
  if (!components) components = std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model));
  // The setup borrows the shell, timers, main queue and commands from the fixture and the test, so
  // they must outlive the window.
  HomeView home(HomeSetup{
      shell(),
      *timers,
      main,
      ComponentContext{components, &main, &currentAppearance},
      &commands,
      roomListFactory(RoomListSetup{shell(), main, components, [this] { return modelNow(); }}, currentAppearance),
      [](const std::string& room, QWidget* parent) {
        auto* conversation = new QWidget(parent);
        conversation->setAccessibleName(QString::fromStdString("Conversation " + room));
        return conversation;
      },
      noSheets});
  home.resize(1100, 720);
  home.show();
  // Lets the pending layout and paint events run, so that the picture shows the settled window.
  QApplication::processEvents();
  testing::saveShellScreenshot(
      home, QSize(1100, 720),
      QStringLiteral("home-with-list-%1").arg(QString::fromUtf8(testing::appearanceLabel(GetParam()))));
  // Shows that the room asked for before the window was built became its selection.
  EXPECT_EQ(home.selection(), std::optional<std::string>("ops"));
  const QStringList names = testing::accessibleNames(home);
  // "Conversation ops" is the name given by the stub above, so finding it proves the pane was
  // built for the selected room.
  for (const char* name : {"Pinned", "Work", "Chats", "Your settings could not be saved.", "Conversation ops"}) {
    EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name << ": " << names.join(", ").toStdString();
  }
}

// The home window before its room list was read: while it is being read, and after the service
// refused it for good. Neither the list nor the pane says the account has no conversations; the
// pane's "Try again" reads the list, whose rooms then show.
TEST_P(RoomListScreenshots, HomeWindowBeforeItsListWasRead) {
  testing::AppearanceScope appearance(GetParam());
  // Set before `openReady`, which opens the session on the core made here. The first read of the
  // rooms fails with the queued 403; a later one finds no failure left and gets the single room
  // "g1".
  makeCore = [](model::testing::Log calls) {
    auto made = std::make_shared<model::testing::FakeChatSession>(std::move(calls));
    made->roomList = R"([{"roomId":"g1","type":"group","historyMode":"full","state":"active","epoch":1,"lastSeq":0}])";
    made->roomsFailures.push_back(std::make_exception_ptr(bridge::NativeError::http(403, "rooms unavailable (403)")));
    return made;
  };
  openReady();
  model::testing::seed(*model).presenceBoard().connected.set(true);
  // Copied now, since the loop below clears and sets the model's failure. The dereference relies
  // on the failed first read having left a message.
  const std::string refused = *model->roomListFailure();
  if (!components) components = std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model));
  HomeView home(HomeSetup{
      shell(),
      *timers,
      main,
      ComponentContext{components, &main, &currentAppearance},
      nullptr,
      roomListFactory(RoomListSetup{shell(), main, components, [this] { return modelNow(); }}, currentAppearance),
      [](const std::string&, QWidget* parent) { return new QWidget(parent); },
      noSheets});
  home.resize(1100, 720);
  home.show();
  // The order matters: the refused state comes last, so that the window is left offering "Try
  // again" for the click after the loop.
  const struct {
    const char* shot;
    bool unread;
    std::optional<std::string> failure;
    QString says;
  } states[] = {{"home-reading", true, std::nullopt, QStringLiteral("Reading your conversations\u2026")},
                {"home-list-failed", false, refused, QString::fromStdString(refused)}};
  for (const auto& state : states) {
    SCOPED_TRACE(state.shot);
    // Both notices are set by hand on the same window, so it has to follow the model from one
    // state to the next without being rebuilt.
    model::testing::seed(*model).notices().roomsUnread.set(state.unread);
    model::testing::seed(*model).notices().roomListFailure.set(state.failure);
    QApplication::processEvents();
    testing::saveShellScreenshot(
        home, QSize(1100, 720),
        QStringLiteral("%1-%2").arg(QString::fromUtf8(state.shot), QString::fromUtf8(testing::appearanceLabel(GetParam()))));
    const QStringList names = testing::accessibleNames(home);
    EXPECT_TRUE(names.contains(state.says)) << names.join(", ").toStdString();
    // An unread list is not an empty one, so neither sentence for an account without conversations
    // may appear in either state.
    for (const char* never : {"No conversations yet.", "Start your first chat"}) {
      EXPECT_FALSE(names.contains(QString::fromUtf8(never))) << never;
    }
  }
  ASSERT_NE(home.emptyDetail(), nullptr);
  auto* tryAgain = testing::namedWidget<QPushButton>(*home.emptyDetail(), "Try again");
  ASSERT_NE(tryAgain, nullptr);
  // The click only starts the read; draining the main queue finishes it, and the events after that
  // bring the window up to date.
  tryAgain->click();
  main.drain();
  QApplication::processEvents();
  ASSERT_EQ(model->rooms().size(), 1u);
  EXPECT_FALSE(model->roomListFailure());
  auto* list = qobject_cast<RoomListView*>(home.listColumn()->list());
  ASSERT_NE(list, nullptr);
  // `rowOf` gives a negative number for an item that isn't in the list.
  EXPECT_GE(list->items().rowOf(PlanItem::Kind::row, "g1"), 0);
  // With the list read and nothing selected, the pane goes from the failure to its ordinary
  // invitation.
  EXPECT_EQ(home.emptyDetail()->title(), "Pick up a conversation");
}

// Search results in the home window at its smallest size and a large one: the senders' avatars,
// the user's own line named like any other, and every message's lines within its row (a long one
// cut with "…"), mark-up shown as typed.
TEST_P(RoomListScreenshots, SearchResultsFitAtTheSmallestAndALargeWindow) {
  testing::AppearanceScope appearance(GetParam());
  openReady();
  seedSections();
  // The user's id is read through the session on the next line, so a missing session has to stop
  // the test here.
  ASSERT_NE(model->session(), nullptr);
  const std::string me = model->session()->userId();
  // Edits the logs in place to keep the seeded lines: the search must find Bo's lunch message as
  // well as this one.
  model::testing::seed(*model).histories().logs.edit([this, &me](auto& logs) {
    model::Line own;
    own.seq = 9;
    own.msgId = "lunch-own";
    own.user = me;
    // Two minutes old against the twenty of Bo's line, so the user's own message is expected as
    // the first result.
    own.at = modelNow() - std::chrono::minutes(2);
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = "Lunch is on me today, see you <b>there</b>";
    own.payload = payload;
    logs["lunch"].insert(own);
  });
  if (!components) components = std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model));
  // A new window for each size, so that no layout or kept line break from the small one carries
  // over to the large one.
  for (const QSize size : {QSize(820, 560), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    HomeView home(HomeSetup{
        shell(),
        *timers,
        main,
        ComponentContext{components, &main, &currentAppearance},
        nullptr,
        roomListFactory(RoomListSetup{shell(), main, components, [this] { return modelNow(); }}, currentAppearance),
        [](const std::string&, QWidget* parent) { return new QWidget(parent); },
        noSheets});
    home.resize(size);
    home.show();
    home.listColumn()->searchField()->setText(QStringLiteral("lunch"));
    // Events, then the main queue, then events again: work queued by the typed text may run in the
    // drain and post further layout and paint events.
    QApplication::processEvents();
    main.drain();
    QApplication::processEvents();
    // The rows of results built before the last model change go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::saveShellScreenshot(home, size,
                                 QStringLiteral("search-results-%1x%2-%3")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(QString::fromUtf8(testing::appearanceLabel(GetParam()))));

    auto* list = qobject_cast<RoomListView*>(home.listColumn()->list());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->searchResults(), nullptr);
    SearchResults& results = *list->searchResults();
    // Bo's seeded line and the user's own are the two messages holding "lunch".
    ASSERT_EQ(results.rows().size(), 2u);
    // The user's line is expected under the person's name, and the tags in it must come through as
    // plain characters.
    EXPECT_EQ(results.rows()[0].message, model->titles().personName(me) + ": Lunch is on me today, see you <b>there</b>");
    ASSERT_NE(results.avatars(), nullptr);
    EXPECT_EQ(results.avatars()->rememberedPeople(), 2u) << "both senders' avatars are painted";
    ASSERT_EQ(results.items().rowCount(), 2);
    // Collected over all the hits, since only the long message has to be cut; the short one may
    // fit whole.
    bool cut = false;
    for (int hit = 0; hit < results.items().rowCount(); ++hit) {
      const SearchResultText& text = *results.items().hit(hit).message;
      const QRect row = results.list()->visualRect(results.items().index(hit));
      // The width comes from the row's real rectangle, so the checks below use the space left for
      // text at this window size.
      const int width = searchHitMessageWidth(row.width());
      const QStringList lines = text.shownLines(width);
      ASSERT_FALSE(lines.isEmpty());
      EXPECT_LE(lines.size(), SearchResultText::kMaxLines);
      const QFontMetricsF metrics(text.font());
      // Trimmed because a space left at the end of a wrapped line takes width but shows nothing.
      for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width) << line.toStdString();
      // Every shown line has its full height inside the row.
      const QRectF message = searchHitGeometry(row, 0, text.heightForWidth(width)).message;
      // Rounded down to forgive a fraction of a pixel: two lines of 15.6 need 31.2, and a height
      // of 31 passes.
      EXPECT_GE(message.height(), qFloor(metrics.lineSpacing() * static_cast<qreal>(lines.size())));
      EXPECT_TRUE(QRectF(row).contains(message));
      // U+2026 is the single "…" character; a cut message must end its last shown line with it.
      cut = cut || lines.last().endsWith(QChar(0x2026));
    }
    EXPECT_TRUE(cut) << "the long message is cut with an ellipsis";
  }
}

// Only the title's text is checked; how the emoji look, in titles and previews, is left to the
// picture.
TEST_P(RoomListScreenshots, EmojiInTitlesAndPreviews) {
  testing::AppearanceScope appearance(GetParam());
  openReady();
  const model::Instant now = modelNow();
  std::map<std::string, model::RoomLog> logs;
  std::vector<model::RoomSummary> rooms;
  // The palette lies beyond U+FFFF and takes two UTF-16 units in a QString, so it breaks if text
  // is split between them. U+FE0F after the heart asks for its colour form rather than the plain
  // text one.
  rooms.push_back(seededRoom(logs, "design", "Design \U0001F3A8", 3, std::nullopt,
                             "New mockups \U0001F60D are up \u2764\uFE0F", now - std::chrono::minutes(5)));
  rooms.push_back(seededRoom(logs, "night", "Night shift", 4, 4, "Good night all \U0001F634 \u263A\uFE0F \u270C\uFE0F",
                             now - std::chrono::hours(1)));
  // Three emoji joined by U+200D form one family, and the two regional letters D and E form one
  // flag. Both must stay whole where the long preview is shortened.
  rooms.push_back(seededRoom(logs, "lunch", "Lunch", 8, 6,
                             "\U0001F355\U0001F355 anyone up for lunch today at the usual place by the river "
                             "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA?",
                             now - std::chrono::minutes(20)));
  model::testing::ModelSeed parts = model::testing::seed(*model);
  parts.directory().people.set({{"bo", model::Person{"bo", "Bo Berg"}}});
  parts.histories().logs.set(std::move(logs));
  // The rooms are set after the people and logs, so the names and messages are in place when the
  // list's rooms arrive.
  parts.directory().rooms.set(std::move(rooms));
  auto view = makeList(QSize(340, 300));
  testing::saveShellScreenshot(
      *view, QSize(340, 300),
      QStringLiteral("room-list-emoji-%1").arg(QString::fromUtf8(testing::appearanceLabel(GetParam()))));
  EXPECT_TRUE(testing::accessibleNames(*view).contains(QString::fromUtf8("Design \U0001F3A8")))
      << testing::accessibleNames(*view).join(", ").toStdString();
}

// The label also names each test case, so it has to be different for each appearance and hold only
// characters GoogleTest accepts in a name.
INSTANTIATE_TEST_SUITE_P(Appearances, RoomListScreenshots,
                         ::testing::Values(look::Appearance::light, look::Appearance::dark),
                         [](const ::testing::TestParamInfo<look::Appearance>& shot) {
                           return std::string(testing::appearanceLabel(shot.param));
                         });

}  // namespace
}  // namespace corvane::app::desktop
