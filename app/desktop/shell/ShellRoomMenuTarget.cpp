#include "app/desktop/shell/ShellRoomMenuTarget.h"

namespace corvane::app::desktop {

void ShellRoomMenuTarget::updateRoomPrefs(const std::string& room, PrefsChange change) {
  tasks_.run<void>("changing a room's settings", model_.updateRoomPrefs(room, std::move(change)));
}

void ShellRoomMenuTarget::setFlag(const std::string& room, std::optional<std::string> msgId, bool on, bool allInRoom) {
  tasks_.run<void>("flagging", model_.setFlag(room, std::move(msgId), on, allInRoom));
}

void ShellRoomMenuTarget::markRoomRead(const std::string& room) { model_.markRoomRead(room); }

void ShellRoomMenuTarget::hideRoom(const std::string& room) {
  tasks_.run<void>("hiding a room", model_.hideRoom(room));
}

}  // namespace corvane::app::desktop
