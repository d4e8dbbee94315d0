#pragma once
// Finding lines in the loaded logs: one by its id, and those whose text holds a query.
#include <optional>
#include <string>
#include <vector>

#include "app/model/RoomHistories.h"
#include "app/model/values/Line.h"
#include "app/model/values/MessageSearch.h"

namespace corvane::app::model {

class MessageLookup {
 public:
  explicit MessageLookup(const RoomHistories& histories) : histories_(histories) {}

  // The first line of the room's log with the id.
  std::optional<Line> line(const std::string& room, const std::string& msgId) const;
  // The newest 100 loaded lines whose text contains the query, ignoring case.
  std::vector<SearchHit> search(const std::string& query) const;

 private:
  const RoomHistories& histories_;
};

}  // namespace corvane::app::model
