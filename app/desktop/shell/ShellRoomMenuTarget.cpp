#include "app/desktop/shell/ShellRoomMenuTarget.h"

#include "app/async/Run.h"

namespace corvane::app::desktop {

void ShellRoomMenuTarget::updateRoomPrefs(const std::string& room, PrefsChange change) {
  async::spawnDetached(main_, model_.updateRoomPrefs(room, std::move(change)));
}

void ShellRoomMenuTarget::setFlag(const std::string& room, std::optional<std::string> msgId, bool on, bool allInRoom) {
  async::spawnDetached(main_, model_.setFlag(room, std::move(msgId), on, allInRoom));
}

void ShellRoomMenuTarget::markRoomRead(const std::string& room) { model_.markRoomRead(room); }

void ShellRoomMenuTarget::hideRoom(const std::string& room) { async::spawnDetached(main_, model_.hideRoom(room)); }

}  // namespace corvane::app::desktop
