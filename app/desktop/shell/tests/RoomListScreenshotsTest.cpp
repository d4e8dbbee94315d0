// The room list rendered offscreen, light and dark, under screenshots/shell/: the keys banner, the
// pinned, folder and rest sections, unread, muted, flagged and failed rows and a selected row; and
// the home window around it with a toast.
#include <gtest/gtest.h>

#include "app/desktop/shell/MacHomeView.h"
#include "app/desktop/shell/tests/RoomListFixture.h"

namespace corvane::app::desktop {
namespace {

class RoomListScreenshots : public testing::RoomListFixture, public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(RoomListScreenshots, Sections) {
  testing::AppearanceScope appearance(GetParam());
  openReady();
  seedSections();
  model->account().keys.set(bridge::KeysNeed::link);
  auto view = makeList(QSize(340, 760));
  view->setSelection(std::string("ops"));
  testing::saveShellScreenshot(
      *view, QSize(340, 760),
      QStringLiteral("room-list-%1").arg(QString::fromUtf8(testing::appearanceLabel(GetParam()))));
  const QStringList names = testing::accessibleNames(*view);
  for (const char* name : {"Design", "Launch", "Ops", "Lunch", "Pinned", "Work", "Side", "Chats"}) {
    EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name << ": " << names.join(", ").toStdString();
  }
}

TEST_P(RoomListScreenshots, HomeWindowAroundTheList) {
  testing::AppearanceScope appearance(GetParam());
  openReady();
  seedSections();
  model->account().keys.set(bridge::KeysNeed::link);
  model->presenceBoard().connected.set(true);
  model->notices().error.set("Your settings could not be saved.");
  model->directory().openRoomRequest.set("ops");
  if (!components) components = std::make_shared<AppModelComponents>(*model);
  MacHomeView home(MacHomeSetup{*model,
                                *timers,
                                main,
                                ComponentContext{components, &main},
                                nullptr,
                                roomListFactory(RoomListSetup{*model, main, components, [this] { return modelNow(); }}),
                                [](const std::string& room, QWidget* parent) {
                                  auto* conversation = new QWidget(parent);
                                  conversation->setAccessibleName(QString::fromStdString("Conversation " + room));
                                  return conversation;
                                },
                                {}});
  home.resize(1100, 720);
  home.show();
  QApplication::processEvents();
  testing::saveShellScreenshot(
      home, QSize(1100, 720),
      QStringLiteral("home-with-list-%1").arg(QString::fromUtf8(testing::appearanceLabel(GetParam()))));
  EXPECT_EQ(home.selection(), std::optional<std::string>("ops"));
  const QStringList names = testing::accessibleNames(home);
  for (const char* name : {"Pinned", "Work", "Chats", "Your settings could not be saved.", "Conversation ops"}) {
    EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name << ": " << names.join(", ").toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Appearances, RoomListScreenshots,
                         ::testing::Values(look::Appearance::light, look::Appearance::dark),
                         [](const ::testing::TestParamInfo<look::Appearance>& shot) {
                           return std::string(testing::appearanceLabel(shot.param));
                         });

}  // namespace
}  // namespace corvane::app::desktop
