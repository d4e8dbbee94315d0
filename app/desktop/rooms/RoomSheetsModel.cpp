/*
 * Finds a room by scanning the model's list; the pointer leads into that list, so look it up again
 * after the rooms change.
 */
#include "app/desktop/rooms/RoomSheetsModel.h"

#include <algorithm>
#include <utility>

namespace corvane::app::desktop {

const model::RoomSummary* RoomSheetsModel::room(const std::string& roomId) const {
  const std::vector<model::RoomSummary>& all = rooms();
  const auto found =
      std::find_if(all.begin(), all.end(), [&](const model::RoomSummary& room) { return room.roomId == roomId; });
  return found == all.end() ? nullptr : &*found;
}

}  // namespace corvane::app::desktop
