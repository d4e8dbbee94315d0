// A switch of the desktop between light and dark restyles every open window: the conversation,
// the home window around it and a sheet over it paint as if they had been made in the new
// appearance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>
#include <optional>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/conversation/MessageBubbleFrame.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/conversation/ThreadView.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/HomeScreen.h"
#include "app/desktop/shell/HomeView.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/desktop/shell/tests/RoomListFixture.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// One pixel of each window: a message bubble's fill, the room list and the thread sheet's title bar.
struct WindowPixels {
  QColor bubble;
  QColor list;
  QColor sheet;
};

class AppearanceSwitchTest : public testing::RoomListFixture {
 protected:
  // The home window of the program, showing "ops" (its newest line from "bo"), and that line's
  // thread sheet over it.
  HomeCommands commands;

  std::unique_ptr<QWidget> openHomeWithThread() {
    auto facts = std::make_shared<AppModelFacts>(*model);
    if (!components) components = std::make_shared<AppModelComponents>(*model, facts);
    const HomeFactory factory = makeHomeScreen(
        HomeScreenParts{*model, main, main, timers, ComponentContext{components, &main, &currentAppearance}, facts,
                        &commands,
                        storeFixture.defaults, [this] { return modelNow(); }});
    std::unique_ptr<QWidget> home(factory(nullptr));
    home->setAttribute(Qt::WA_DontShowOnScreen);
    home->resize(1100, 720);
    home->show();
    settle();
    auto* room = qobject_cast<RoomView*>(dynamic_cast<HomeView&>(*home).detail());
    EXPECT_NE(room, nullptr) << "the conversation of ops is open";
    if (room != nullptr) room->showThread("ops-last");
    settle();
    return home;
  }

  static void settle() {
    for (int turn = 0; turn < 3; ++turn) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
  }

  static WindowPixels pixelsOf(QWidget& home) {
    WindowPixels pixels;
    const QImage window = home.grab().toImage();
    auto* room = qobject_cast<RoomView*>(dynamic_cast<HomeView&>(home).detail());
    if (room == nullptr) return pixels;
    // The bubble frame has no meta-object of its own, so the type is checked here.
    for (const QWidget* child : room->findChildren<QWidget*>()) {
      const auto* bubble = dynamic_cast<const MessageBubbleFrame*>(child);
      // The conversation's own bubble, not the one in the sheet; inside its padding, clear of its
      // text and its rounded corners.
      if (bubble == nullptr || bubble->window() != &home) continue;
      pixels.bubble = window.pixelColor(bubble->mapTo(&home, QPoint(4, bubble->height() / 2)));
      break;
    }
    if (const auto* list = home.findChild<RoomListView*>()) {
      pixels.list = window.pixelColor(list->mapTo(&home, QPoint(list->width() - 4, list->height() - 4)));
    }
    if (ThreadView* sheet = room->threadSheet()) pixels.sheet = sheet->grab().toImage().pixelColor(4, 4);
    return pixels;
  }
};

TEST_F(AppearanceSwitchTest, LightToDarkRestylesTheConversationTheHomeWindowAndASheet) {
  std::optional<desktop::testing::AppearanceScope> scope(look::Appearance::light);
  openReady();
  seedSections();
  commands.showRoom("ops");
  std::unique_ptr<QWidget> home = openHomeWithThread();
  const WindowPixels light = pixelsOf(*home);
  ASSERT_TRUE(light.bubble.isValid() && light.list.isValid() && light.sheet.isValid());
  EXPECT_EQ(light.bubble, look::Palette::otherBubble.resolve(look::Appearance::light));
  EXPECT_EQ(light.sheet, look::Palette::surface.resolve(look::Appearance::light));

  // The desktop's switch: LookAppearance installs the application palette of the new appearance.
  desktop::testing::AppearanceScope dark(look::Appearance::dark);
  settle();
  EXPECT_EQ(currentAppearance.appearance(), look::Appearance::dark);
  const WindowPixels switched = pixelsOf(*home);
  EXPECT_EQ(switched.bubble, look::Palette::otherBubble.resolve(look::Appearance::dark));
  EXPECT_EQ(switched.sheet, look::Palette::surface.resolve(look::Appearance::dark));
  EXPECT_NE(switched.list, light.list);

  // What a window made in dark from the start shows (the first one closed: it would take the room asked for).
  home.reset();
  commands.showRoom("ops");
  const std::unique_ptr<QWidget> fresh = openHomeWithThread();
  const WindowPixels made = pixelsOf(*fresh);
  EXPECT_EQ(switched.bubble, made.bubble);
  EXPECT_EQ(switched.list, made.list);
  EXPECT_EQ(switched.sheet, made.sheet);
}

}  // namespace
}  // namespace corvane::app::desktop
