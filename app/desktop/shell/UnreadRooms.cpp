#include "app/desktop/shell/UnreadRooms.h"

#include <algorithm>

namespace corvane::app::desktop {

bool isCountedRoom(const model::RoomSummary& room) { return room.state != "archived" && room.state != "deleted"; }

std::size_t unreadRoomCount(const std::vector<model::RoomSummary>& rooms) {
  return static_cast<std::size_t>(std::count_if(rooms.begin(), rooms.end(), [](const model::RoomSummary& room) {
    return isCountedRoom(room) && model::isUnread(room);
  }));
}

}  // namespace corvane::app::desktop
