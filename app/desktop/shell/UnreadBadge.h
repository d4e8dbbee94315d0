#pragma once
// The number on the launcher icon: how many rooms have something unread.
#include <optional>
#include <vector>

#include "app/model/RoomSummary.h"

namespace corvane::app::desktop {

// A room counts when it is neither "archived" nor "deleted" and its read mark (0 when absent) is
// below its last sequence number (`lastRecordSeq` when present, else `lastSeq`). A deleted room can
// never be read, so counting it would keep the badge from ever reaching 0.
int unreadBadgeCount(const std::vector<model::RoomSummary>& rooms);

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
