#pragma once
// The rooms the rail and the launcher badge count, by the room list's unread rule (model::isUnread).
#include <cstddef>
#include <vector>

#include "app/model/RoomFilter.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

// True for a room that lists and counts: neither "archived" nor "deleted".
bool isCountedRoom(const model::RoomSummary& room);

// The unread rooms that count. A deleted room can never be read, so counting it would keep the
// number above zero for good.
std::size_t unreadRoomCount(const std::vector<model::RoomSummary>& rooms);

}  // namespace corvane::app::desktop
