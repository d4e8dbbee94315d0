#include "app/desktop/shell/UnreadBadge.h"

#include <limits>

#include "app/desktop/shell/UnreadRooms.h"

namespace corvane::app::desktop {

int unreadBadgeCount(const std::vector<model::RoomSummary>& rooms) { return unreadBadgeCount(unreadRoomCount(rooms)); }

int unreadBadgeCount(std::size_t unreadRooms) {
  return unreadRooms < static_cast<std::size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(unreadRooms)
                                                                                 : std::numeric_limits<int>::max();
}

std::optional<int> UnreadBadgeFollower::update(int count) {
  if (count == shown_) return std::nullopt;
  shown_ = count;
  return count;
}

}  // namespace corvane::app::desktop
