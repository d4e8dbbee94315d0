#pragma once
// The search over the messages loaded on this computer: nothing is asked of the service, so only
// text in the loaded room logs can be found.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/values/Line.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::model {

inline constexpr std::size_t kMaxSearchHits = 100;

// The room and the found line.
using SearchHit = std::pair<std::string, Line>;

// Every undeleted line whose text contains the query trimmed of spaces and tabs (any case), newest
// first (equal times keep the order of the rooms and their logs), at most 100. A query that trims
// to fewer than 2 user-perceived characters finds nothing.
std::vector<SearchHit> searchLoadedMessages(const std::map<std::string, RoomLog>& logs, std::string_view query);

}  // namespace corvane::app::model
