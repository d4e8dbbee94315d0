// The program's commands as the relay between whatever navigates from outside the home window and
// the window attached: what waits while none is, what is dropped, and who may detach.
#include <gtest/gtest.h>

#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/testing/RecordingNavigator.h"

namespace corvane::app::desktop {
namespace {

using Calls = std::vector<std::string>;

void askAll(WindowNavigator& navigator) {
  navigator.showRoomSheet(RoomSheetKind::details, "r1");
  navigator.showSettings(SettingsPage::home);
  navigator.showRoom("r2");
  navigator.showThread("r3", "m3");
}

TEST(HomeCommandsTest, WithoutAWindowOnlyTheLastRoomWaitsAndTheNextWindowShowsIt) {
  HomeCommands commands;
  askAll(commands);
  EXPECT_FALSE(commands.attached());
  EXPECT_EQ(commands.waitingRoom(), "r3") << "a thread's room waits; sheets and settings reach nobody";

  testing::RecordingNavigator home;
  commands.attach(home);
  EXPECT_EQ(home.calls, Calls{"room r3"});
  EXPECT_EQ(commands.waitingRoom(), std::nullopt);
  askAll(commands);
  EXPECT_EQ(home.calls, (Calls{"room r3", "sheet details r1", "settings home", "room r2", "thread r3 m3"}));
}

TEST(HomeCommandsTest, OnlyTheAttachedWindowDetaches) {
  HomeCommands commands;
  testing::RecordingNavigator old;
  testing::RecordingNavigator current;
  commands.attach(old);
  commands.attach(current);
  // The old window goes after its successor came: the successor keeps the commands.
  commands.detach(old);
  commands.showRoom("r1");
  EXPECT_TRUE(old.calls.empty());
  EXPECT_EQ(current.calls, Calls{"room r1"});

  commands.detach(current);
  commands.showRoom("r2");
  EXPECT_EQ(current.calls, Calls{"room r1"});
  EXPECT_EQ(commands.waitingRoom(), "r2");
}

}  // namespace
}  // namespace corvane::app::desktop
