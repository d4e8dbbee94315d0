#include "app/model/RoomFilter.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "app/model/AppModel.h"

namespace corvane::app::model {

std::string_view rawValue(RoomFilter filter) {
  switch (filter) {
    case RoomFilter::all: return "all";
    case RoomFilter::unread: return "unread";
    case RoomFilter::flagged: return "flagged";
    case RoomFilter::channel: return "channel";
    case RoomFilter::dm: return "dm";
    case RoomFilter::group: return "group";
  }
  return "all";
}

std::optional<RoomFilter> roomFilterFrom(std::string_view raw) {
  for (const RoomFilter filter : kRoomFilters) {
    if (rawValue(filter) == raw) return filter;
  }
  return std::nullopt;
}

std::string label(RoomFilter filter) {
  switch (filter) {
    case RoomFilter::all: return "All";
    case RoomFilter::unread: return "Unread";
    case RoomFilter::flagged: return "Flagged";
    case RoomFilter::channel: return "Channels";
    case RoomFilter::dm: return "Direct";
    case RoomFilter::group: return "Groups";
  }
  return "All";
}

std::string emptyText(RoomFilter filter) {
  if (filter == RoomFilter::unread) return "You're all caught up.";
  if (filter == RoomFilter::flagged) return "Nothing flagged. Flag a conversation or a message to come back to it.";
  std::string lower = label(filter);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return "No " + lower + " yet.";
}

bool isUnread(const RoomSummary& room) {
  return room.readSeq.value_or(0) < room.lastRecordSeq.value_or(room.lastSeq);
}

bool isRoomFlagged(const std::vector<FollowUpFlag>& flags, std::string_view room) {
  return std::any_of(flags.begin(), flags.end(), [room](const FollowUpFlag& flag) { return flag.room == room; });
}

namespace {

const UserPrefs::Room* roomEntryOf(const UserPrefs& prefs, const std::string& room) {
  const auto found = prefs.rooms.find(room);
  return found == prefs.rooms.end() ? nullptr : &found->second;
}

// A matching room with what the order compares, read once per call.
struct ListedRoom {
  const RoomSummary* room;
  std::optional<std::int64_t> order;
  Instant lastActivity;
};

bool listedBefore(const ListedRoom& a, const ListedRoom& b) {
  return orderedBefore({a.order, a.lastActivity}, {b.order, b.lastActivity});
}

std::vector<RoomSummary> sortedRoomSection(std::vector<ListedRoom> listed) {
  std::stable_sort(listed.begin(), listed.end(), listedBefore);
  std::vector<RoomSummary> out;
  out.reserve(listed.size());
  for (const ListedRoom& entry : listed) out.push_back(*entry.room);
  return out;
}

}  // namespace

bool orderedBefore(const RoomOrderKey& a, const RoomOrderKey& b) {
  if (a.order && b.order && *a.order != *b.order) return *a.order < *b.order;
  if (a.order.has_value() != b.order.has_value()) return a.order.has_value();
  return a.lastActivity > b.lastActivity;
}

RoomOrderKey roomOrderKey(const RoomSummary& room, const RoomListState& state) {
  RoomOrderKey key;
  if (const UserPrefs::Room* entry = roomEntryOf(state.prefs, room.roomId)) key.order = entry->order;
  if (const auto log = state.logs.find(room.roomId); log != state.logs.end()) {
    if (const std::optional<Instant> at = log->second.lastMessageAt()) key.lastActivity = *at;
  }
  return key;
}

namespace {

// `entry`: the room's preferences, looked up once by the caller; `flagged`: whether the room has a
// follow-up flag, asked only by the flagged filter.
template <typename IsFlagged>
bool matchesWith(const RoomSummary& room, const UserPrefs::Room* entry, RoomFilter filter, IsFlagged&& flagged) {
  if (room.state == "archived" || room.state == "deleted") return false;
  if (entry && entry->hidden && *entry->hidden >= room.lastSeq) return false;
  switch (filter) {
    case RoomFilter::all: return true;
    case RoomFilter::unread: return isUnread(room);
    case RoomFilter::flagged: return flagged();
    case RoomFilter::channel: return room.type == RoomType::channel;
    case RoomFilter::dm: return room.type == RoomType::dm;
    case RoomFilter::group: return room.type == RoomType::group;
  }
  return false;
}

}  // namespace

bool roomMatches(const RoomSummary& room, const RoomListState& state, RoomFilter filter) {
  return matchesWith(room, roomEntryOf(state.prefs, room.roomId), filter,
                     [&] { return isRoomFlagged(state.flags, room.roomId); });
}

bool roomMatches(const RoomSummary& room, const AppModel& model, RoomFilter filter) {
  const RoomListState state{model.rooms(), model.prefs(), model.logs(), model.flags()};
  return roomMatches(room, state, filter);
}

RoomSections filterRooms(const RoomListState& state, RoomFilter filter) {
  std::unordered_set<std::string_view> folderIds;
  for (const UserPrefs::Folder& folder : state.prefs.folders) folderIds.insert(folder.id);

  std::vector<ListedRoom> pinned;
  std::map<std::string_view, std::vector<ListedRoom>> filed;
  std::vector<ListedRoom> rest;
  // The flags are read once, not once per room.
  std::unordered_set<std::string_view> flaggedRooms;
  if (filter == RoomFilter::flagged) {
    for (const FollowUpFlag& flag : state.flags) flaggedRooms.insert(flag.room);
  }
  for (const RoomSummary& room : state.rooms) {
    const UserPrefs::Room* entry = roomEntryOf(state.prefs, room.roomId);
    if (!matchesWith(room, entry, filter, [&] { return flaggedRooms.contains(room.roomId); })) continue;
    ListedRoom listed{&room, entry ? entry->order : std::nullopt, Instant::min()};
    if (const auto log = state.logs.find(room.roomId); log != state.logs.end()) {
      if (const std::optional<Instant> at = log->second.lastMessageAt()) listed.lastActivity = *at;
    }
    if (entry && entry->pinned == true) {
      pinned.push_back(listed);
    } else if (entry && entry->folder && folderIds.contains(*entry->folder)) {
      filed[*entry->folder].push_back(listed);
    } else {
      rest.push_back(listed);
    }
  }

  RoomSections sections;
  sections.pinned = sortedRoomSection(std::move(pinned));
  for (const UserPrefs::Folder& folder : state.prefs.folders) {
    const auto found = filed.find(folder.id);
    // Folder ids are not checked for uniqueness: a second folder of one id lists the same rooms.
    sections.folders.push_back({folder, found == filed.end() ? std::vector<RoomSummary>{}
                                                              : sortedRoomSection(found->second)});
  }
  sections.rest = sortedRoomSection(std::move(rest));
  return sections;
}

bool isDirectRoomWith(const RoomSummary& room, const std::vector<RoomMember>* members, const RoomLog* log,
                      std::string_view ownId, std::string_view user) {
  if (room.type != RoomType::dm || room.state == "deleted") return false;
  bool named = false;
  bool others = false;
  const auto consider = [&](const std::string& id) {
    if (id == ownId) return;
    if (id == user) {
      named = true;
    } else {
      others = true;
    }
  };
  if (members) {
    for (const RoomMember& member : *members) consider(member.userId);
  }
  if (log) {
    for (const Line& line : log->lines()) consider(line.user);
  }
  return named && !others;
}

async::Task<std::optional<std::string>> findOrCreateDirectRoom(std::shared_ptr<DirectRoomHost> host,
                                                               std::string user) {
  // Each load is awaited before the next room is looked at; the list may change meanwhile.
  for (std::size_t index = 0; index < host->rooms().size(); ++index) {
    const RoomSummary& room = host->rooms()[index];
    if (room.type != RoomType::dm || room.state == "deleted") continue;
    const auto found = host->members().find(room.roomId);
    if (found != host->members().end() && !found->second.empty()) continue;
    std::string roomId = room.roomId;
    co_await host->loadMembers(std::move(roomId));
  }

  const std::string ownId = host->ownUserId();
  for (const RoomSummary& room : host->rooms()) {
    const auto members = host->members().find(room.roomId);
    const auto log = host->logs().find(room.roomId);
    if (isDirectRoomWith(room, members == host->members().end() ? nullptr : &members->second,
                         log == host->logs().end() ? nullptr : &log->second, ownId, user)) {
      co_return room.roomId;
    }
  }
  std::vector<std::string> invited{user};
  std::string history = "full";
  std::optional<std::string> noName;
  std::optional<std::string> created =
      co_await host->createRoom(RoomType::dm, std::move(invited), std::move(noName), std::move(history));
  co_return created;
}

}  // namespace corvane::app::model
