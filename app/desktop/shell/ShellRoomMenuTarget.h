#pragma once
// The room menu's operations answered by the shell's model: each starts the model's task on the
// main executor and returns at once; a failure is shown in the window's banner.
#include "app/async/Executor.h"
#include "app/desktop/components/RoomMenu.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/shell/ShellScreenModel.h"

namespace corvane::app::desktop {

class ShellRoomMenuTarget final : public RoomMenuTarget {
 public:
  // The model and the executor must outlive the target.
  ShellRoomMenuTarget(ShellScreenModel& model, async::Executor& main) : model_(model), tasks_(main) {}

  void updateRoomPrefs(const std::string& room, PrefsChange change) override;
  void setFlag(const std::string& room, std::optional<std::string> msgId, bool on, bool allInRoom) override;
  void markRoomRead(const std::string& room) override;
  void hideRoom(const std::string& room) override;

 private:
  ShellScreenModel& model_;
  ViewTasks tasks_;
};

}  // namespace corvane::app::desktop
