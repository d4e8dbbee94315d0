#pragma once
// The application's commands that the home window answers. The program holds one object and hands
// it to both sides: the menu's "Settings…" reaches the home window through `openSettings`, and
// whatever navigates from outside the window (a clicked notification, a conversation screen) goes
// through the navigator it relays to the home window that is attached. A room asked for while no
// home window is attached waits for the next one; any other command given then reaches nobody.
#include <optional>
#include <string>

#include <QObject>

#include "app/desktop/components/WindowNavigator.h"

namespace corvane::app::desktop {

class HomeCommands final : public QObject, public WindowNavigator {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The home window's navigator from now on; the room that waited, if any, is shown by it at once.
  void attach(WindowNavigator& home);
  // Only the attached navigator detaches: a window going after its successor came changes nothing.
  void detach(const WindowNavigator& home);
  bool attached() const { return home_ != nullptr; }
  const std::optional<std::string>& waitingRoom() const { return waitingRoom_; }

  void showRoom(const std::string& roomId) override;
  void showThread(const std::string& roomId, const std::string& rootMsgId) override;
  void showRoomSheet(RoomSheetKind kind, const std::string& roomId) override;
  void showSettings(SettingsPage page) override;

 signals:
  // The menu's settings command: emitted by the menu, answered by the home window.
  void openSettings();

 private:
  WindowNavigator* home_ = nullptr;
  std::optional<std::string> waitingRoom_;
};

}  // namespace corvane::app::desktop
