#pragma once
// What the search over the loaded messages (model::searchLoadedMessages) shows: when the list
// switches to results, the text when nothing is found, and each found message's row.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/MessageSearch.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

// Queries shorter than this (in characters as a person sees them) are not searched.
inline constexpr std::size_t kMinSearchLength = 2;

// The number of characters a person sees in `text` (grapheme clusters), spaces included.
std::size_t visibleLength(std::string_view text);

// True when the list shows search results instead of its sections: the query as typed has at least
// 2 characters.
bool showsSearchResults(std::string_view query);

// The line under the results when nothing is found, quoting the query as typed.
std::string nothingFoundText(std::string_view query);

// One row of the results.
struct SearchRow {
  std::string room;
  std::string lineId;  // the row's identity
  std::string user;    // whose avatar
  std::string title;   // the room's title, "Chat" for a room no longer listed
  model::Instant at{};
  std::string message;  // "<name>: <text>"

  bool operator==(const SearchRow&) const = default;
};

struct SearchRowSources {
  const std::vector<model::RoomSummary>& rooms;
  std::function<std::string(const model::RoomSummary&)> roomTitle;
  std::function<std::string(const std::string&)> personName;
};

std::vector<SearchRow> searchRows(const std::vector<model::SearchHit>& hits, const SearchRowSources& sources);

}  // namespace corvane::app::desktop
