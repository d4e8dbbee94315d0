/*
 * Answers from the logs RoomHistories holds at the moment of the call, so a message that is not
 * loaded is not found.
 */
#include "app/model/features/MessageLookup.h"

#include <algorithm>

namespace corvane::app::model {

std::optional<Line> MessageLookup::line(const std::string& room, const std::string& msgId) const {
  const auto& logs = histories_.logs.get();
  const auto log = logs.find(room);
  if (log == logs.end()) return std::nullopt;
  const auto& lines = log->second.lines();
  const auto found =
      std::find_if(lines.begin(), lines.end(), [&msgId](const Line& entry) { return entry.msgId == msgId; });
  if (found == lines.end()) return std::nullopt;
  // Returned as a copy, so the caller's line does not depend on later changes to the log.
  return *found;
}

std::vector<SearchHit> MessageLookup::search(const std::string& query) const {
  return searchLoadedMessages(histories_.logs.get(), query);
}

}  // namespace corvane::app::model
