/*
 * Sorts and filters the room list into pinned, folder and remaining rooms, and finds or creates a
 * direct room with a person. RoomListIndex gathers what ordering and filtering need from
 * preferences, logs and flags, and keeps the places of the rooms ranked. filterRooms walks that
 * ranking once and deals each matching room into one section. The index holds places in
 * state.rooms, not rooms, so it has to be rebuilt or told through roomChanged when the state
 * changes. Order and visibility rules are shared between the index and the functions that take a
 * single room.
 */
#include "app/model/RoomFilter.h"

#include <algorithm>
#include <set>
#include <unordered_set>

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

// The match is exact, including case; an unknown text gives none, and the caller chooses what to
// fall back on.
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
  // A room never read counts as read up to 0. The last record's number wins over lastSeq when
  // there is one: read to 4, last record 4 and lastSeq 7 is not unread, but without a last record
  // it is.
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

}  // namespace

// Rooms with an order of their own come first, lowest number first; the rest follow by latest
// activity. Orders 1 and 2 therefore both stand before a room without one, however recent its last
// message. Equal orders also fall back to activity, where the operands are swapped to put the
// newest first.
std::weak_ordering compareOrder(const RoomOrderKey& a, const RoomOrderKey& b) {
  if (a.order.has_value() != b.order.has_value()) {
    return a.order.has_value() ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  if (a.order && *a.order != *b.order) return *a.order <=> *b.order;
  return b.lastActivity <=> a.lastActivity;
}

RoomOrderKey roomOrderKey(const RoomSummary& room, const RoomListState& state) {
  RoomOrderKey key;
  if (const UserPrefs::Room* entry = roomEntryOf(state.prefs, room.roomId)) key.order = entry->order;
  // A room with no log, or a log with no message time, keeps the key's default activity.
  if (const auto log = state.logs.find(room.roomId); log != state.logs.end()) {
    if (const std::optional<Instant> at = log->second.lastMessageAt()) key.lastActivity = *at;
  }
  return key;
}

namespace {

// `hiddenAt`: the room's hidden mark; `flagged`: whether the room has a follow-up flag.
bool matchesWith(const RoomSummary& room, std::optional<std::uint64_t> hiddenAt, RoomFilter filter, bool flagged) {
  if (room.state == "archived" || room.state == "deleted") return false;
  // Hiding lasts until something newer arrives: hidden at 12, the room stays away while lastSeq is
  // 12 and returns at 13. This comes before the filter, so a hidden room is missing from the
  // unread and flagged lists too.
  if (hiddenAt && *hiddenAt >= room.lastSeq) return false;
  switch (filter) {
    case RoomFilter::all: return true;
    case RoomFilter::unread: return isUnread(room);
    case RoomFilter::flagged: return flagged;
    case RoomFilter::channel: return room.type == RoomType::channel;
    case RoomFilter::dm: return room.type == RoomType::dm;
    case RoomFilter::group: return room.type == RoomType::group;
  }
  return false;
}

}  // namespace

bool roomMatches(const RoomSummary& room, const RoomListState& state, RoomFilter filter) {
  const UserPrefs::Room* entry = roomEntryOf(state.prefs, room.roomId);
  // The flags are read only by the flagged filter.
  return matchesWith(room, entry ? entry->hidden : std::nullopt, filter,
                     filter == RoomFilter::flagged && isRoomFlagged(state.flags, room.roomId));
}

// Needs folderIds_ filled already, since the folder is stored as a slot in it. An id that no
// folder has leaves the slot at its default, and an unset pin counts as not pinned.
RoomListIndex::Entry RoomListIndex::gather(const RoomSummary& room, const RoomListState& state, bool flagged) const {
  Entry entry;
  entry.flagged = flagged;
  if (const UserPrefs::Room* prefs = roomEntryOf(state.prefs, room.roomId)) {
    entry.order = prefs->order;
    entry.hiddenAt = prefs->hidden;
    entry.pinned = prefs->pinned == true;
    if (prefs->folder) {
      const auto found = std::find(folderIds_.begin(), folderIds_.end(), *prefs->folder);
      if (found != folderIds_.end()) entry.folder = static_cast<std::uint32_t>(found - folderIds_.begin());
    }
  }
  if (const auto log = state.logs.find(room.roomId); log != state.logs.end()) {
    if (const std::optional<Instant> at = log->second.lastMessageAt()) entry.lastActivity = *at;
  }
  return entry;
}

bool RoomListIndex::rankedBefore(std::uint32_t a, std::uint32_t b) const {
  const Entry& first = entries_[a];
  const Entry& second = entries_[b];
  const std::weak_ordering order =
      compareOrder({first.order, first.lastActivity}, {second.order, second.lastActivity});
  if (order != 0) return order < 0;
  // The place breaks ties, so no two entries rank equal. The sort then gives the same result each
  // time, and the binary search in roomChanged lands on exactly the entry it looks for.
  return a < b;
}

void RoomListIndex::rebuild(const RoomListState& state) {
  preferenceFolders_.clear();
  folderIds_.clear();
  // preferenceFolders_ keeps each folder id as listed, repeats included, to compare with a later
  // state; folderIds_ holds each id once, to give it a single slot.
  for (const UserPrefs::Folder& folder : state.prefs.folders) {
    preferenceFolders_.push_back(folder.id);
    if (std::find(folderIds_.begin(), folderIds_.end(), folder.id) == folderIds_.end()) folderIds_.push_back(folder.id);
  }
  // Gathered once as a set, so the flags are not scanned again for each room.
  std::unordered_set<std::string_view> flagged;
  for (const FollowUpFlag& flag : state.flags) flagged.insert(flag.room);
  entries_.clear();
  entries_.reserve(state.rooms.size());
  roomIds_.clear();
  roomIds_.reserve(state.rooms.size());
  places_.clear();
  places_.reserve(state.rooms.size());
  nextSame_.assign(state.rooms.size(), kNoPlace);
  ranked_.clear();
  ranked_.reserve(state.rooms.size());
  // By a room's first place, its last place so far: a room listed more than once is chained.
  std::vector<std::uint32_t> lastSame(state.rooms.size(), kNoPlace);
  for (std::size_t at = 0; at < state.rooms.size(); ++at) {
    const auto place = static_cast<std::uint32_t>(at);
    const RoomSummary& room = state.rooms[at];
    entries_.push_back(gather(room, state, flagged.contains(room.roomId)));
    roomIds_.push_back(room.roomId);
    const auto [first, fresh] = places_.try_emplace(room.roomId, place);
    // For a room at places 0, 3 and 5, places_ holds 0, nextSame_ leads from 0 to 3 and from 3 to
    // 5, and the link of 5 stays kNoPlace. lastSame is looked up by the first place, 0, and moves
    // along to 3 and then 5.
    if (!fresh) nextSame_[lastSame[first->second]] = place;
    lastSame[first->second] = place;
    ranked_.push_back(place);
  }
  // Must come after the loop, because the comparison reads the gathered entries of both places.
  std::sort(ranked_.begin(), ranked_.end(), [this](std::uint32_t a, std::uint32_t b) { return rankedBefore(a, b); });
}

void RoomListIndex::roomChanged(const std::string& room, const RoomListState& state) {
  // Entries store folder slots and places, so a different folder list or room count makes all of
  // them doubtful, not just this room's.
  if (!describesFolders(state)) {
    rebuild(state);
    return;
  }
  const auto first = places_.find(room);
  if (first == places_.end()) return;
  const bool flagged = isRoomFlagged(state.flags, room);
  const auto before = [this](std::uint32_t a, std::uint32_t b) { return rankedBefore(a, b); };
  for (std::uint32_t place = first->second; place != kNoPlace; place = nextSame_[place]) {
    // The chain was built from an earlier list; another id at this place means rooms have moved,
    // and patching one entry would not be enough.
    if (state.rooms[place].roomId != room) {
      rebuild(state);
      return;
    }
    // Out of the ranking (found by its key as gathered), gathered again, and back in at the place
    // its new key has.
    ranked_.erase(std::lower_bound(ranked_.begin(), ranked_.end(), place, before));
    entries_[place] = gather(state.rooms[place], state, flagged);
    ranked_.insert(std::upper_bound(ranked_.begin(), ranked_.end(), place, before), place);
  }
}

bool RoomListIndex::describesFolders(const RoomListState& state) const {
  if (state.rooms.size() != entries_.size() || state.prefs.folders.size() != preferenceFolders_.size()) return false;
  for (std::size_t at = 0; at < preferenceFolders_.size(); ++at) {
    if (state.prefs.folders[at].id != preferenceFolders_[at]) return false;
  }
  return true;
}

// Compares folder ids, room count and the room id at each place, and nothing else. A changed
// order, flag, pin or last message is not noticed here; it reaches the index through roomChanged
// or rebuild.
bool RoomListIndex::describes(const RoomListState& state) const {
  if (!describesFolders(state)) return false;
  for (std::size_t place = 0; place < entries_.size(); ++place) {
    if (state.rooms[place].roomId != roomIds_[place]) return false;
  }
  return true;
}

RoomSections filterRooms(const RoomListState& state, RoomFilter filter) {
  return filterRooms(state, RoomListIndex(state), filter);
}

RoomSections filterRooms(const RoomListState& state, const RoomListIndex& index, RoomFilter filter) {
  // Places from an index that does not fit could point at other rooms or past the end, so an index
  // made from this state is used instead.
  if (!index.describes(state)) return filterRooms(state, filter);
  const std::vector<RoomListIndex::Entry>& entries = index.entries();
  RoomSections sections;
  // Most rooms are in the rest: one allocation of places instead of a run of them.
  sections.rest.reserve(entries.size());
  std::vector<std::vector<RoomPlace>> filed(index.folderIds().size());
  // The ranking is the list's order: each section fills in it, with no sort of its own.
  for (const std::uint32_t place : index.ranked()) {
    const RoomSummary& room = state.rooms[place];
    const RoomListIndex::Entry& entry = entries[place];
    if (!matchesWith(room, entry.hiddenAt, filter, entry.flagged)) continue;
    // A pin wins over a folder: a pinned room that is also filed appears among the pinned rooms
    // only.
    if (entry.pinned) {
      sections.pinned.push_back(place);
    } else if (entry.folder != RoomListIndex::kNoFolder) {
      filed[entry.folder].push_back(place);
    } else {
      sections.rest.push_back(place);
    }
  }
  const std::vector<std::string>& folderIds = index.folderIds();
  sections.folders.reserve(state.prefs.folders.size());
  for (const UserPrefs::Folder& folder : state.prefs.folders) {
    // The id is always found, as describes has matched the folders with those of the index. The
    // places are copied, not moved, so that a repeated id still finds them.
    const auto slot =
        static_cast<std::size_t>(std::find(folderIds.begin(), folderIds.end(), folder.id) - folderIds.begin());
    // Folder ids are not checked for uniqueness: a second folder of one id lists the same rooms.
    sections.folders.push_back({folder, filed[slot]});
  }
  return sections;
}

// True when the user is seen in the room and nobody else is, apart from the own id. Both the
// members and the authors of log lines count: members u1 and u2 match for own id u1 and user u2,
// but a line by u3 rules the room out. With neither source the answer is false. An archived room
// can still match.
bool isDirectRoomWith(const RoomSummary& room, const std::vector<RoomMember>* members, const RoomLog* log,
                      std::string_view ownId, std::string_view user) {
  if (room.type != RoomType::dm || room.state == "deleted") return false;
  bool named = false;
  bool others = false;
  const auto consider = [&](const std::string& id) {
    // Checked first, so asking for a direct room with the own id never finds one.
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

// Works in two passes: the first loads members where none are held, the second looks for a match
// without suspending, so its references into the host stay good. Host and user are taken by value
// and so live in the coroutine across each wait.
async::Task<Outcome<std::string>> findOrCreateDirectRoom(std::shared_ptr<DirectRoomHost> host, std::string user) {
  // Each load is awaited before the next room is looked at; the list may change meanwhile.
  for (std::size_t index = 0; index < host->rooms().size(); ++index) {
    const RoomSummary& room = host->rooms()[index];
    if (room.type != RoomType::dm || room.state == "deleted") continue;
    const auto found = host->members().find(room.roomId);
    // An empty member list is loaded again, since it cannot show who the room is with.
    if (found != host->members().end() && !found->second.empty()) continue;
    // Copied out because the reference into the list may no longer hold once the load suspends.
    std::string roomId = room.roomId;
    co_await host->loadMembers(std::move(roomId));
  }

  const std::string ownId = host->ownUserId();
  for (const RoomSummary& room : host->rooms()) {
    const auto members = host->members().find(room.roomId);
    const auto log = host->logs().find(room.roomId);
    // A room still without members after the first pass is judged by its log alone. The first
    // match in list order is returned.
    if (isDirectRoomWith(room, members == host->members().end() ? nullptr : &members->second,
                         log == host->logs().end() ? nullptr : &log->second, ownId, user)) {
      co_return room.roomId;
    }
  }
  std::vector<std::string> invited{user};
  std::string history = "full";
  std::optional<std::string> noName;
  co_return co_await host->createRoom(RoomType::dm, std::move(invited), std::move(noName), std::move(history));
}

}  // namespace corvane::app::model
