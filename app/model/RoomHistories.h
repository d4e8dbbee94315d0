#pragma once
// The loaded history of each room and the history loader's state. Logs and loads have no
// equality: every assignment tells observers, so writers change them only when something changed.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/model/RoomLoad.h"
#include "app/model/RoomLog.h"
#include "app/model/TrackedField.h"

namespace corvane::app::model {

class RoomHistories {
 public:
  explicit RoomHistories(FieldObserver& observer) : logs(AppField::logs, observer), loads(AppField::loads, observer) {}

  TrackedField<std::map<std::string, RoomLog>, FieldEquality::always> logs;
  TrackedField<std::map<std::string, RoomLoad>, FieldEquality::always> loads;
  std::vector<std::string> loadQueue;
  std::int64_t loadActive = 0;
  // Raised by every reset, so that loads of an earlier session drop their results.
  std::uint64_t loadGeneration = 0;

  // The loader starts over: a new generation, no loads, nothing queued or running.
  void resetLoader() {
    ++loadGeneration;
    loads.set({});
    loadQueue.clear();
    loadActive = 0;
  }

  // A forced load of the room: its record (a new queued one when it has none) is marked forced; a
  // room that is loading, or queued with its place in the queue, stays as it is. True when the
  // room joined the queue now and the loader should start what it can.
  bool requestForcedLoad(const std::string& room);
  // The rooms whose load failed, with their attempts set back to 0, for a forced load each.
  std::vector<std::string> failedRoomsForRetry();
  // The message event's part: `head` raised to `seq`, and for a readable message that directly
  // continues loaded history, `after` too. False when the room has no record.
  bool noteMessage(const std::string& room, std::uint64_t seq, bool readable);
  // The room event's part: a partial or failed load gets its attempts back to 0.
  void resetAttemptsOfUnfinished(const std::string& room);
};

}  // namespace corvane::app::model
