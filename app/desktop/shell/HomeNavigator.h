#pragma once
// The home window's navigator: a room is selected in the list and its conversation shown in the
// detail column; a thread and the room's details open over that conversation; a customisation and
// the settings are the window's sheets. The window owns it; it attaches to the program's commands
// from the window's first show, so that a notification's room reaches the window on screen.
#include <string>

#include "app/desktop/components/WindowNavigator.h"

namespace corvane::app::desktop {

class HomeView;

class HomeNavigator final : public WindowNavigator {
 public:
  explicit HomeNavigator(HomeView& home) : home_(home) {}

  void showRoom(const std::string& roomId) override;
  void showThread(const std::string& roomId, const std::string& rootMsgId) override;
  void showRoomSheet(RoomSheetKind kind, const std::string& roomId) override;
  void showSettings(SettingsPage page) override;

 private:
  HomeView& home_;
};

}  // namespace corvane::app::desktop
