#pragma once

#include <span>
#include <string>

#include "chat/records_room.h"

namespace corvane::chat {

// The room list as the application receives it: a compact JSON array of the summaries in the
// given order ([] for none), each with its twelve keys in table order; "linkedRef", "role",
// "readSeq" and "proposals" are null when absent and "lastRecordSeq" is left out.
std::string room_summaries_json(std::span<const RoomSummary> rooms);

}  // namespace corvane::chat
