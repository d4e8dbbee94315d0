#pragma once
// What the chat core asks the model to check again about devices: a room's devices after a delay,
// and the account's keys state when its devices changed. Both belong to the session they were
// asked in; a failure is one printed line, never a banner.
#include <cstdint>
#include <memory>
#include <string>

#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/model/Failure.h"

namespace corvane::app::model {

class AppModel;

class DeviceChecks {
 public:
  DeviceChecks(AppModel& model, std::shared_ptr<async::TimerSource> timers)
      : model_(model), timers_(std::move(timers)) {}

  // Waits `afterMs` (at most what the timers count), then has the core recheck the room.
  async::Task<Done> recheckRoom(std::string room, std::uint64_t afterMs);
  // Reads the keys state again; a failure keeps the one shown.
  async::Task<Done> readKeys();

 private:
  AppModel& model_;
  std::shared_ptr<async::TimerSource> timers_;
};

}  // namespace corvane::app::model
