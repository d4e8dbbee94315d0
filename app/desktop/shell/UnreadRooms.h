#pragma once
// The one unread rule of the room rows, the rail's count and the launcher badge.
#include <cstddef>
#include <vector>

#include "app/model/RoomSummary.h"

namespace corvane::app::desktop {

// The read mark (0 when absent) is below the room's latest message: `lastRecordSeq` when present
// (even when smaller than `lastSeq`), else `lastSeq`.
bool isUnread(const model::RoomSummary& room);

// True for a room that lists and counts: neither "archived" nor "deleted".
bool isCountedRoom(const model::RoomSummary& room);

// The unread rooms that count. A deleted room can never be read, so counting it would keep the
// number above zero for good.
std::size_t unreadRoomCount(const std::vector<model::RoomSummary>& rooms);

}  // namespace corvane::app::desktop
