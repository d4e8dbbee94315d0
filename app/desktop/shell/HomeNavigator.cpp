/*
 * Turns navigation commands into calls on the home view. A thread or the details need the room
 * selected first, and are then opened on the conversation that the detail column shows.
 */
#include "app/desktop/shell/HomeNavigator.h"

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/shell/HomeView.h"

namespace corvane::app::desktop {
namespace {

// The conversation of `roomId` when the detail column shows it.
RoomView* shownConversation(const HomeView& home, const std::string& roomId) {
  // The cast gives null when the column holds another kind of widget, such as the empty
  // placeholder.
  auto* room = qobject_cast<RoomView*>(home.detail());
  return room != nullptr && room->roomId() == roomId ? room : nullptr;
}

}  // namespace

void HomeNavigator::showRoom(const std::string& roomId) { home_.setSelection(roomId); }

void HomeNavigator::showThread(const std::string& roomId, const std::string& rootMsgId) {
  showRoom(roomId);
  // Looked up only after the selection, which may have changed the detail widget. If that room's
  // conversation is not the one shown, the thread request ends here and just the selection
  // remains.
  if (RoomView* room = shownConversation(home_, roomId)) room->showThread(rootMsgId);
}

void HomeNavigator::showRoomSheet(RoomSheetKind kind, const std::string& roomId) {
  switch (kind) {
    case RoomSheetKind::details:
      showRoom(roomId);
      if (RoomView* room = shownConversation(home_, roomId)) room->showInfo();
      return;
    case RoomSheetKind::customize: home_.customize(roomId); return;
    case RoomSheetKind::addPeople: break;
  }
  qCDebug(lcDesktop) << "no sheet of kind" << static_cast<int>(kind) << "yet";
}

void HomeNavigator::showSettings(SettingsPage page) { home_.openSettings(page); }

}  // namespace corvane::app::desktop
