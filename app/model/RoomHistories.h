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
};

}  // namespace corvane::app::model
