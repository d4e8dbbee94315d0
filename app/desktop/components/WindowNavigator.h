#pragma once
// How a screen moves the user elsewhere: it asks the window navigator to show a room, a thread of
// a room, a sheet about a room or a settings page, and the home window decides how. Screens never
// write a model field to navigate; the home window implements this, and tests record the calls.
#include <string>

namespace corvane::app::desktop {

// The sheets about one room. Kinds without a screen of their own yet show nothing.
enum class RoomSheetKind {
  details,    // the conversation's details
  customize,  // its name, colour and icon
  addPeople,
};

// The pages of the settings sheet: its home and the pages it slides in.
enum class SettingsPage {
  home,
  notifications,
  folders,
  devices,
  securityActivity,
  assistants,
  appLock,
  help,
};

class WindowNavigator {
 public:
  virtual ~WindowNavigator() = default;

  // Selects the room and shows its conversation; a room the list does not hold yet shows once it comes.
  virtual void showRoom(const std::string& roomId) = 0;
  // Shows the room, then the thread under its message `rootMsgId`.
  virtual void showThread(const std::string& roomId, const std::string& rootMsgId) = 0;
  virtual void showRoomSheet(RoomSheetKind kind, const std::string& roomId) = 0;
  virtual void showSettings(SettingsPage page) = 0;

 protected:
  WindowNavigator() = default;
  WindowNavigator(const WindowNavigator&) = default;
  WindowNavigator& operator=(const WindowNavigator&) = default;
};

}  // namespace corvane::app::desktop
