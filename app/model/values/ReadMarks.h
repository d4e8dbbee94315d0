#pragma once
// Read marks only move forward. A room list read from the service may carry an older mark than
// this device already holds: the "read" frame that moved it may still be on its way, or was never
// sent while the socket was down. Such a list must not make a room that was read unread again.
#include <vector>

#include "app/model/values/RoomSummary.h"

namespace corvane::app::model {

// `listed` with each room's readSeq raised to the one `held` had for the same room id, when that
// one is further on. Everything else of the list stays as the service gave it.
std::vector<RoomSummary> keepReadMarks(std::vector<RoomSummary> listed, const std::vector<RoomSummary>& held);

}  // namespace corvane::app::model
