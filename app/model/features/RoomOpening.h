#pragma once
// Opening a room: its log brought up to what the service holds beyond the loader's position, and
// older pages from the device's history cache as the person scrolls up. Both are quiet: a failed
// read is answered to the caller (and a room that could not be read is handed to the loader), but
// never shown in the banner.
#include <cstdint>
#include <memory>
#include <string>

#include "app/async/Task.h"
#include "app/kit/http/KitClock.h"
#include "app/model/Failure.h"
#include "app/model/RoomHistories.h"
#include "app/model/SessionAccess.h"
#include "app/model/features/HistoryLoader.h"

namespace corvane::app::model {

class RoomOpening {
 public:
  // `loader` takes the rooms that are not settled, or could not be read.
  RoomOpening(SessionAccess access, RoomHistories& histories, HistoryLoader& loader,
              std::shared_ptr<const kit::KitClock> clock)
      : access_(access), histories_(histories), loader_(loader), clock_(std::move(clock)) {}

  // A room whose load is not settled goes to the loader instead; so does one whose read failed
  // (that failure is the answer). Without a session: cancelled.
  async::Task<Done> open(std::string room);
  // The page before the log's first line, merged into the log. Nothing is asked for a room with no
  // lines or no more history; a failed read is answered and the person can scroll up again.
  async::Task<Done> loadOlder(std::string room);

  // How many openings began, for the diagnostics.
  std::uint64_t begun() const { return begun_; }

 private:
  SessionAccess access_;
  RoomHistories& histories_;
  HistoryLoader& loader_;
  std::shared_ptr<const kit::KitClock> clock_;
  std::uint64_t begun_ = 0;
};

}  // namespace corvane::app::model
