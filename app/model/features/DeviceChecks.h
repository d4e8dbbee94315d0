#pragma once
// What the chat core asks the model to check again about devices: a room's devices after a delay,
// and the account's keys state when its devices changed. Both belong to the session they were
// asked in; a failure is one printed line, never a banner.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/bridge/SessionRecords.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"

namespace corvane::app::model {

class DeviceChecks {
 public:
  // The keys state read goes to `noteKeys`, which takes it as the core's answer.
  DeviceChecks(SessionAccess access, std::shared_ptr<async::TimerSource> timers,
               std::function<void(bridge::KeysNeed)> noteKeys)
      : access_(access), timers_(std::move(timers)), noteKeys_(std::move(noteKeys)) {}

  // Waits `afterMs` (at most what the timers count), then has the core recheck the room.
  async::Task<Done> recheckRoom(std::string room, std::uint64_t afterMs);
  // Reads the keys state again; a failure keeps the one shown.
  async::Task<Done> readKeys();

 private:
  SessionAccess access_;
  std::shared_ptr<async::TimerSource> timers_;
  std::function<void(bridge::KeysNeed)> noteKeys_;
};

}  // namespace corvane::app::model
