#include "app/model/features/MessageLookup.h"

#include <algorithm>

#include "app/model/AppModel.h"

namespace corvane::app::model {

std::optional<Line> MessageLookup::line(const std::string& room, const std::string& msgId) const {
  const auto& logs = model_.logs();
  const auto log = logs.find(room);
  if (log == logs.end()) return std::nullopt;
  const auto& lines = log->second.lines();
  const auto found =
      std::find_if(lines.begin(), lines.end(), [&msgId](const Line& entry) { return entry.msgId == msgId; });
  if (found == lines.end()) return std::nullopt;
  return *found;
}

std::vector<SearchHit> MessageLookup::search(const std::string& query) const {
  return searchLoadedMessages(model_.logs(), query);
}

}  // namespace corvane::app::model
