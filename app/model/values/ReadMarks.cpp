#include "app/model/values/ReadMarks.h"

#include <map>
#include <string_view>

namespace corvane::app::model {

std::vector<RoomSummary> keepReadMarks(std::vector<RoomSummary> listed, const std::vector<RoomSummary>& held) {
  std::map<std::string_view, std::uint64_t> marks;
  for (const RoomSummary& room : held) {
    // The first of a repeated id, as every lookup by id finds.
    if (room.readSeq) marks.emplace(room.roomId, *room.readSeq);
  }
  for (RoomSummary& room : listed) {
    const auto mark = marks.find(room.roomId);
    if (mark != marks.end() && mark->second > room.readSeq.value_or(0)) room.readSeq = mark->second;
  }
  return listed;
}

}  // namespace corvane::app::model
