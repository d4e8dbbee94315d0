#pragma once
// The room list's content as a flat plan of items, top to bottom: the banners, then the search
// results or the sections with their headers, rows and texts. The list draws only the items near
// its viewport, so the plan holds values, not widgets.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/desktop/shell/ListReading.h"
#include "app/model/RoomFilter.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

// The rooms of the chosen filter as the room filter groups and orders them: pinned rooms, one group
// per folder of the preferences (in their order, possibly empty), and the rest.
using FolderRooms = model::FolderSection;
using RoomGrouping = model::RoomSections;

inline constexpr std::string_view kPinnedSectionKey = "pinned";
inline constexpr std::string_view kRestSectionKey = "rest";
inline constexpr std::string_view kNoConversationsText = "No conversations yet.";
inline constexpr std::string_view kEmptyFolderText = "Move chats here from their menu.";

struct PlanItem {
  enum class Kind { keysBanner, pausedBanner, searchResults, emptyText, header, row, folderHint };

  Kind kind = Kind::row;
  std::string key;         // a header's collapse key; a row's room id; a folder hint's folder id
  std::string title;       // a header's title as written ("Pinned", a folder's name, "Chats"); a text's text
  std::string symbol;      // a header's symbol, empty for the rest
  std::size_t count = 0;   // a header's number of rooms, also while collapsed
  bool collapsed = false;  // a header's section is collapsed
  std::optional<model::RoomSummary> room;  // a row's room

  bool operator==(const PlanItem&) const = default;
};

struct SectionPlanInputs {
  const std::vector<model::RoomSummary>& rooms;  // the list the grouping's places are in
  const RoomGrouping& grouping;
  bool filterIsAll = true;
  std::string filterEmptyText;  // the chosen filter's text for an empty list
  bool hasRooms = false;        // the model's room list is not empty
  ListReading reading;          // whether that list is the account's
  bridge::KeysNeed keys = bridge::KeysNeed::ready;
  bool paused = false;     // the user's notifications are paused
  std::string_view query;  // the search text as typed
  const std::set<std::string, std::less<>>& collapsed;
};

std::vector<PlanItem> sectionPlan(const SectionPlanInputs& inputs);

// The text in place of a list with nothing to show: why the list is not there while it is not
// read, else "No conversations yet." without rooms, else the filter's text.
std::string emptyListText(const ListReading& reading, bool hasRooms, const std::string& filterEmptyText);

// The collapsed set with `key` toggled.
void toggleSection(std::set<std::string, std::less<>>& collapsed, std::string_view key);

}  // namespace corvane::app::desktop
