#pragma once
// The room menu's operations answered by the application model: each starts the model's task on
// the main executor and returns at once; failures are the model's to report.
#include "app/async/Executor.h"
#include "app/desktop/components/RoomMenu.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelRoomMenuTarget final : public RoomMenuTarget {
 public:
  // The model and the executor must outlive the target.
  AppModelRoomMenuTarget(model::AppModel& model, async::Executor& main) : model_(model), main_(main) {}

  void updateRoomPrefs(const std::string& room, PrefsChange change) override;
  void setFlag(const std::string& room, std::optional<std::string> msgId, bool on, bool allInRoom) override;
  void markRoomRead(const std::string& room) override;
  void hideRoom(const std::string& room) override;

 private:
  model::AppModel& model_;
  async::Executor& main_;
};

}  // namespace corvane::app::desktop
