/*
 * Relays each command to the attached navigator, and keeps at most one room for the time when
 * there is none.
 */
#include "app/desktop/shell/HomeCommands.h"

#include <utility>

namespace corvane::app::desktop {

void HomeCommands::attach(WindowNavigator& home) {
  home_ = &home;
  // The waiting room is emptied before it is shown, so a later attach does not show it again.
  if (std::optional<std::string> room = std::exchange(waitingRoom_, std::nullopt)) home.showRoom(*room);
}

void HomeCommands::detach(const WindowNavigator& home) {
  if (home_ == &home) home_ = nullptr;
}

void HomeCommands::showRoom(const std::string& roomId) {
  if (home_ != nullptr) {
    home_->showRoom(roomId);
  } else {
    // A newer request replaces the older one: after rooms A and B, only B is shown on attach.
    waitingRoom_ = roomId;
  }
}

void HomeCommands::showThread(const std::string& roomId, const std::string& rootMsgId) {
  // Without a window the room still waits: its thread needs the conversation on screen first.
  if (home_ != nullptr) {
    home_->showThread(roomId, rootMsgId);
  } else {
    waitingRoom_ = roomId;
  }
}

void HomeCommands::showRoomSheet(RoomSheetKind kind, const std::string& roomId) {
  if (home_ != nullptr) home_->showRoomSheet(kind, roomId);
}

void HomeCommands::showSettings(SettingsPage page) {
  if (home_ != nullptr) home_->showSettings(page);
}

}  // namespace corvane::app::desktop
