#include "app/desktop/shell/UnreadBadge.h"

#include <limits>

#include "app/desktop/shell/UnreadRooms.h"

namespace corvane::app::desktop {

int unreadBadgeCount(const std::vector<model::RoomSummary>& rooms) {
  const std::size_t count = unreadRoomCount(rooms);
  return count < static_cast<std::size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(count)
                                                                          : std::numeric_limits<int>::max();
}

std::optional<int> UnreadBadgeFollower::update(int count) {
  if (count == shown_) return std::nullopt;
  shown_ = count;
  return count;
}

}  // namespace corvane::app::desktop
