/*
 * Flattens the grouped rooms into the list's items from top to bottom. Banners come first and stay
 * during a search, which then replaces all sections with a single item. Otherwise come the empty
 * text if no room is shown, the pinned rooms, the folders and the rest, each header followed by
 * its rows unless its key is in the collapsed set. toggleSection() changes that set; the next plan
 * shows the effect.
 */
#include "app/desktop/shell/SectionPlan.h"

#include <algorithm>

#include "app/desktop/shell/MessageSearch.h"

namespace corvane::app::desktop {
namespace {

PlanItem sectionHeaderItem(std::string_view key, std::string title, std::string symbol, std::size_t count,
                           const std::set<std::string, std::less<>>& collapsed) {
  PlanItem item;
  item.kind = PlanItem::Kind::header;
  item.key = std::string(key);
  item.title = std::move(title);
  item.symbol = std::move(symbol);
  item.count = count;
  item.collapsed = collapsed.contains(key);
  return item;
}

// Places are indexes into `rooms`, so both must come from the same list; at() throws for a place
// beyond its end. Each item takes a copy of its room.
void appendRoomRows(std::vector<PlanItem>& plan, const std::vector<model::RoomSummary>& rooms,
                    const std::vector<model::RoomPlace>& places) {
  for (const model::RoomPlace place : places) {
    const model::RoomSummary& room = rooms.at(place);
    PlanItem item;
    item.kind = PlanItem::Kind::row;
    item.key = room.roomId;
    item.room = room;
    plan.push_back(std::move(item));
  }
}

PlanItem planText(PlanItem::Kind kind, std::string text, std::string key = {}) {
  PlanItem item;
  item.kind = kind;
  item.title = std::move(text);
  item.key = std::move(key);
  return item;
}

}  // namespace

std::vector<PlanItem> sectionPlan(const SectionPlanInputs& inputs) {
  std::vector<PlanItem> plan;
  if (inputs.keys != bridge::KeysNeed::ready) plan.push_back(planText(PlanItem::Kind::keysBanner, {}));
  if (inputs.paused) plan.push_back(planText(PlanItem::Kind::pausedBanner, "Notifications are paused"));
  if (showsSearchResults(inputs.query)) {
    plan.push_back(planText(PlanItem::Kind::searchResults, std::string(inputs.query)));
    return plan;
  }

  const RoomGrouping& grouping = inputs.grouping;
  // These point into the caller's grouping and are used only during this call.
  std::vector<const FolderRooms*> visibleFolders;
  // Every row and every header, at most: the plan of a thousand rooms is not moved as it grows.
  std::size_t items = plan.size() + grouping.pinned.size() + grouping.rest.size() + 3;
  // An empty folder is shown only under the filter for all rooms, but hidden ones are counted too,
  // as the sum is only an upper bound. The 2 leaves room for a folder's header and its hint.
  for (const FolderRooms& folder : grouping.folders) {
    if (inputs.filterIsAll || !folder.rooms.empty()) visibleFolders.push_back(&folder);
    items += folder.rooms.size() + 2;
  }
  // With no banner, one pinned room, a folder of three and two others, this reserves 1 + 2 + 3 + 3
  // + 2 = 11; the open plan takes 9: six rows and three headers.
  plan.reserve(items);
  // True without any visible folder as well. Empty folders that are visible still get their
  // headers and hints below the empty text.
  const bool foldersEmpty = std::all_of(visibleFolders.begin(), visibleFolders.end(),
                                        [](const FolderRooms* folder) { return folder->rooms.empty(); });
  if (grouping.pinned.empty() && grouping.rest.empty() && foldersEmpty) {
    plan.push_back(planText(PlanItem::Kind::emptyText,
                            emptyListText(inputs.reading, inputs.hasRooms, inputs.filterEmptyText)));
  }

  if (!grouping.pinned.empty()) {
    plan.push_back(sectionHeaderItem(kPinnedSectionKey, "Pinned", "pin.fill", grouping.pinned.size(), inputs.collapsed));
    if (!plan.back().collapsed) appendRoomRows(plan, inputs.rooms, grouping.pinned);
  }
  for (const FolderRooms* folder : visibleFolders) {
    plan.push_back(sectionHeaderItem(folder->folder.id, folder->folder.name, "folder.fill", folder->rooms.size(),
                                     inputs.collapsed));
    // back() is the header just added, so this must be read before anything else is appended.
    if (plan.back().collapsed) continue;
    if (folder->rooms.empty()) {
      plan.push_back(planText(PlanItem::Kind::folderHint, std::string(kEmptyFolderText), folder->folder.id));
    } else {
      appendRoomRows(plan, inputs.rooms, folder->rooms);
    }
  }
  if (!grouping.rest.empty()) {
    // With nothing above them the rest need no header, and their rows show even if the rest key is
    // in the collapsed set.
    if (grouping.pinned.empty() && visibleFolders.empty()) {
      appendRoomRows(plan, inputs.rooms, grouping.rest);
    } else {
      plan.push_back(sectionHeaderItem(kRestSectionKey, "Chats", {}, grouping.rest.size(), inputs.collapsed));
      if (!plan.back().collapsed) appendRoomRows(plan, inputs.rooms, grouping.rest);
    }
  }
  return plan;
}

// A failure comes before an unread list, and both before hasRooms, which says little until the
// list has been read.
std::string emptyListText(const ListReading& reading, bool hasRooms, const std::string& filterEmptyText) {
  if (reading.failure) return *reading.failure;
  if (reading.unread) return std::string(kReadingConversationsText);
  return hasRooms ? filterEmptyText : std::string(kNoConversationsText);
}

// Toggling twice restores the set. A string is built from the key only when it is added.
void toggleSection(std::set<std::string, std::less<>>& collapsed, std::string_view key) {
  const auto found = collapsed.find(key);
  if (found != collapsed.end()) {
    collapsed.erase(found);
  } else {
    collapsed.emplace(key);
  }
}

}  // namespace corvane::app::desktop
