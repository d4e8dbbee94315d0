#include "app/desktop/shell/UnreadBadge.h"

#include <limits>

namespace corvane::app::desktop {

int unreadBadgeCount(const std::vector<model::RoomSummary>& rooms) {
  int count = 0;
  for (const model::RoomSummary& room : rooms) {
    if (room.state == "archived" || room.state == "deleted") continue;
    const std::uint64_t last = room.lastRecordSeq.value_or(room.lastSeq);
    if (room.readSeq.value_or(0) < last && count < std::numeric_limits<int>::max()) ++count;
  }
  return count;
}

std::optional<int> UnreadBadgeFollower::update(int count) {
  if (count == shown_) return std::nullopt;
  shown_ = count;
  return count;
}

}  // namespace corvane::app::desktop
