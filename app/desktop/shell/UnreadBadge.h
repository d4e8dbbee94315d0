#pragma once
// The number on the launcher icon: how many rooms have something unread.
#include <cstddef>
#include <optional>
#include <vector>

#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

// The rail's count of unread rooms (unreadRoomCount), at most the largest int.
int unreadBadgeCount(const std::vector<model::RoomSummary>& rooms);
// A count of unread rooms as the badge shows it: at most the largest int.
int unreadBadgeCount(std::size_t unreadRooms);

// Follows the count so that the badge is set only when it changed, and never for the first value.
class UnreadBadgeFollower {
 public:
  explicit UnreadBadgeFollower(int initialCount) : shown_(initialCount) {}
  // The count to show now, or nothing when it is the one already shown.
  std::optional<int> update(int count);

 private:
  int shown_;
};

}  // namespace corvane::app::desktop
