#include "app/desktop/shell/ShellRoomMenuTarget.h"

#include <QPointer>

#include "app/desktop/components/FailureBanner.h"

namespace corvane::app::desktop {

void ShellRoomMenuTarget::updateRoomPrefs(const std::string& room, PrefsChange change) {
  tasks_.run<model::Done>("changing a room's settings",
                          showFailure(QPointer(&model_), model_.updateRoomPrefs(room, std::move(change))));
}

void ShellRoomMenuTarget::setFlag(const std::string& room, std::optional<std::string> msgId, bool on, bool allInRoom) {
  tasks_.run<model::Done>("flagging", showFailure(QPointer(&model_), model_.setFlag(room, std::move(msgId), on, allInRoom)));
}

void ShellRoomMenuTarget::markRoomRead(const std::string& room) { model_.markRoomRead(room); }

void ShellRoomMenuTarget::hideRoom(const std::string& room) {
  tasks_.run<model::Done>("hiding a room", showFailure(QPointer(&model_), model_.hideRoom(room)));
}

}  // namespace corvane::app::desktop
