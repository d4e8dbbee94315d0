// The program's home window with real conversations: what a conversation holds never takes width
// from the room list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/conversation/RoomHead.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/HomeListColumn.h"
#include "app/desktop/shell/HomeScreen.h"
#include "app/desktop/shell/HomeView.h"
#include "app/desktop/shell/tests/RoomListFixture.h"

namespace corvane::app::desktop {
namespace {

// Runs the screens that makeHomeScreen builds over the fixture's model, so the real size hints of
// rows and conversations take part in the layout. The windows are locals of the tests and so go
// before the commands and the factory they use.
class HomeScreenLayoutTest : public testing::RoomListFixture {
 protected:
  HomeCommands commands;
  // Holds what the screens it made share (the reply channel): it outlives them.
  HomeFactory factory;

  // Each call replaces the factory, so the window made by the one before must be gone by then. The
  // components are made once and serve later windows too.
  std::unique_ptr<HomeView> openHome(int width) {
    auto facts = std::make_shared<AppModelFacts>(*model);
    if (!components) components = std::make_shared<AppModelComponents>(*model, facts);
    factory = makeHomeScreen(
        HomeScreenParts{*model, main, main, timers, ComponentContext{components, &main, &currentAppearance}, facts,
                        &commands, storeFixture.defaults, [this] { return modelNow(); }});
    // Made without a parent, so the unique_ptr alone owns the window.
    std::unique_ptr<HomeView> home(dynamic_cast<HomeView*>(factory(nullptr)));
    // Qt lays the window out on show() as usual but puts nothing on the screen, so no desktop can
    // alter the asked width.
    home->setAttribute(Qt::WA_DontShowOnScreen);
    home->resize(width, 720);
    home->show();
    settle();
    return home;
  }

  // One turn is not enough: a drained task may replace a view, and the old view's deletion and the
  // new layout come only as later events. Deferred deletions are sent by hand because
  // processEvents() leaves them waiting.
  void settle() {
    for (int turn = 0; turn < 3; ++turn) {
      main.drain();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
  }
};

// A name far wider than the window, with words and as one word: the conversation's head cuts it,
// and the list column keeps the width it has beside a short name.
TEST_F(HomeScreenLayoutTest, ALongRoomNameLeavesTheListColumnItsWidth) {
  openReady();
  // The phrase has 30 characters, so ten rounds give exactly 300, as long as the name in one word.
  // The two differ only in having places to break.
  std::string words;
  while (words.size() < 300) words += "Quarterly planning and review ";
  const model::Instant now = modelNow();
  std::map<std::string, model::RoomLog> logs;
  std::vector<model::RoomSummary> rooms;
  rooms.push_back(seededRoom(logs, "short", "Plans", 2, 2, "See you there", now - std::chrono::minutes(9)));
  rooms.push_back(seededRoom(logs, "words", words.substr(0, 300), 2, 2, "Agenda attached", now - std::chrono::minutes(8)));
  rooms.push_back(seededRoom(logs, "word", std::string(300, 'W'), 2, 2, "Noted", now - std::chrono::minutes(7)));
  model::testing::ModelSeed parts = model::testing::seed(*model);
  parts.directory().people.set({{"bo", model::Person{"bo", "Bo Berg"}}});
  parts.histories().logs.set(std::move(logs));
  parts.directory().rooms.set(std::move(rooms));

  for (const int width : {1100, 900}) {
    SCOPED_TRACE(width);
    std::unique_ptr<HomeView> home = openHome(width);
    // The short name gives the measure: the widths read here are what both long names must leave
    // unchanged.
    home->setSelection("short");
    settle();
    const int listWidth = home->listColumn()->width();
    const int detailWidth = home->detailColumn()->width();
    EXPECT_EQ(listWidth, HomeListColumn::kPreferredWidth);
    for (const std::string room : {"words", "word"}) {
      SCOPED_TRACE(room);
      home->setSelection(room);
      settle();
      EXPECT_EQ(home->width(), width) << "the window is not widened";
      EXPECT_EQ(home->listColumn()->width(), listWidth);
      EXPECT_EQ(home->detailColumn()->width(), detailWidth);
      auto* shown = qobject_cast<RoomView*>(home->detail());
      ASSERT_NE(shown, nullptr);
      EXPECT_LE(shown->head()->width(), detailWidth);
      const QToolButton* details = shown->head()->detailsButton();
      // The head could fit while its button is pushed out, so the button's right edge is taken
      // into the conversation's coordinates and compared there.
      EXPECT_LE(details->mapTo(shown, QPoint(details->width(), 0)).x(), detailWidth) << "the details button shows";
      EXPECT_LE(shown->width(), detailWidth);
    }
    // The window goes, with its pending deletions, before the next width's openHome replaces the
    // factory.
    home.reset();
    settle();
  }
}

}  // namespace
}  // namespace corvane::app::desktop
