#pragma once
// The room list's rules: the filters of the chip row, whether a room is listed, its split into
// pinned rooms, folders and the rest, and the order inside each section. Plain functions of the
// model's rooms, preferences, logs and flags, recomputed whenever the list is drawn.
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/async/Task.h"
#include "app/model/Failure.h"
#include "app/model/values/FollowUpFlag.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::model {

// In the order of the chips.
enum class RoomFilter { all, unread, flagged, channel, dm, group };

inline constexpr std::array<RoomFilter, 6> kRoomFilters{RoomFilter::all,     RoomFilter::unread, RoomFilter::flagged,
                                                        RoomFilter::channel, RoomFilter::dm,     RoomFilter::group};

// "all", "unread", "flagged", "channel", "dm", "group"; also the filter's id.
std::string_view rawValue(RoomFilter filter);
// Exactly one of the six raw values; none for anything else.
std::optional<RoomFilter> roomFilterFrom(std::string_view raw);
// The chip's text: "All", "Unread", "Flagged", "Channels", "Direct", "Groups".
std::string label(RoomFilter filter);
// The sentence shown in place of an empty list.
std::string emptyText(RoomFilter filter);

// (readSeq, or 0) < (lastRecordSeq, or lastSeq).
bool isUnread(const RoomSummary& room);
// Any follow-up flag names the room, on the room itself or on one of its messages.
bool isRoomFlagged(const std::vector<FollowUpFlag>& flags, std::string_view room);

// What the list's rules read of the model.
struct RoomListState {
  const std::vector<RoomSummary>& rooms;
  const UserPrefs& prefs;
  const std::map<std::string, RoomLog>& logs;
  const std::vector<FollowUpFlag>& flags;
};

// A room's place in the list of rooms the sections were made from (RoomListState::rooms): the
// sections name rooms by place rather than copying them, and hold while that list is unchanged.
using RoomPlace = std::uint32_t;

struct FolderSection {
  UserPrefs::Folder folder;
  std::vector<RoomPlace> rooms;
  bool operator==(const FolderSection&) const = default;
};

// The list's sections; a room is in at most one.
struct RoomSections {
  std::vector<RoomPlace> pinned;
  std::vector<FolderSection> folders;  // one per folder of the preferences, in their order, empty ones too
  std::vector<RoomPlace> rest;         // neither pinned nor filed in a folder that exists
  bool operator==(const RoomSections&) const = default;
};

// Archived and deleted rooms never; a room hidden at h not while its lastSeq is h or less; then by
// the filter (a type other than the three is listed only under all, unread and flagged).
bool roomMatches(const RoomSummary& room, const RoomListState& state, RoomFilter filter);

// What the room-list order compares of a room: its manual order, and the time of its newest
// ordinary message (the earliest time without one).
struct RoomOrderKey {
  std::optional<std::int64_t> order;
  Instant lastActivity = Instant::min();
};
RoomOrderKey roomOrderKey(const RoomSummary& room, const RoomListState& state);
// The room-list order of two keys: a room with a manual order before one without, manual orders
// by their number, then the newest activity first; equivalent when neither comes first. One pass
// answers both ways, for the sorts that ask it thousands of times; callers break a tie by the
// rooms' own order.
std::weak_ordering compareOrder(const RoomOrderKey& a, const RoomOrderKey& b);

// What the list's rules read of each listed room besides its summary (its preferences, its flag and
// the time of its newest ordinary message), gathered once in the list's order and kept up to date
// room by room, with the list's places ranked in the room-list order, so that drawing the list is
// one pass over the ranking with no lookups by id and no sort. A holder
// gathers a room again after a change of its log or summary (roomChanged), and everything again
// after a change of the preferences, the flags or the rooms listed (rebuild).
class RoomListIndex {
 public:
  // Compact, so that a pass over ten thousand of them stays in the processor's caches.
  struct Entry {
    std::optional<std::int64_t> order;
    Instant lastActivity = Instant::min();
    std::optional<std::uint64_t> hiddenAt;
    // The room's folder among the index's folder ids; kNoFolder when unfiled or filed in no folder.
    std::uint32_t folder = kNoFolder;
    bool pinned = false;
    bool flagged = false;
  };
  static constexpr std::uint32_t kNoFolder = UINT32_MAX;

  RoomListIndex() = default;
  explicit RoomListIndex(const RoomListState& state) { rebuild(state); }

  void rebuild(const RoomListState& state);
  // Gathers the room's entries again (every place it is listed at); gathers everything again when
  // the list's length, the folders or a place of the room no longer match what was gathered.
  void roomChanged(const std::string& room, const RoomListState& state);
  // Gathered from this list of rooms (the same ids at the same places) and these folders.
  bool describes(const RoomListState& state) const;
  // As many rooms as the list holds, and these folders; the ids are left for the caller to check.
  bool describesFolders(const RoomListState& state) const;

  // One per listed room, in the list's order; roomIds() names the room of each.
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string>& roomIds() const { return roomIds_; }
  // The places of the list in the room-list order (see filterRooms): ties by place.
  const std::vector<std::uint32_t>& ranked() const { return ranked_; }
  // The distinct folder ids of the preferences, in their order.
  const std::vector<std::string>& folderIds() const { return folderIds_; }

 private:
  Entry gather(const RoomSummary& room, const RoomListState& state, bool flagged) const;
  bool rankedBefore(std::uint32_t a, std::uint32_t b) const;

  std::vector<Entry> entries_;
  std::vector<std::string> roomIds_;
  std::vector<std::uint32_t> ranked_;
  std::vector<std::string> folderIds_;
  std::vector<std::string> preferenceFolders_;  // every folder id of the preferences, duplicates too
  static constexpr std::uint32_t kNoPlace = UINT32_MAX;
  // The first place of each room id, and for each place the next place of the same id.
  std::unordered_map<std::string, std::uint32_t> places_;
  std::vector<std::uint32_t> nextSame_;
};

// The matching rooms in sections, each in the room-list order: a manual `order` first, ascending;
// then the time of the newest ordinary message, newest first; ties keep the rooms' own order.
RoomSections filterRooms(const RoomListState& state, RoomFilter filter);
// The same over an index kept beside the list; an index that does not describe the list (another
// room at a place, other folders) is not read: the sections come from the state as it is.
RoomSections filterRooms(const RoomListState& state, const RoomListIndex& index, RoomFilter filter);

// What finding the direct-message room with someone needs of the model.
class DirectRoomHost {
 public:
  virtual ~DirectRoomHost() = default;
  virtual const std::vector<RoomSummary>& rooms() const = 0;
  virtual const std::map<std::string, std::vector<RoomMember>>& members() const = 0;
  virtual const std::map<std::string, RoomLog>& logs() const = 0;
  // The signed-in user's id; empty without a session.
  virtual std::string ownUserId() const = 0;
  // Fetches the room's members into `members`; failures stay inside.
  virtual async::Task<void> loadMembers(std::string room) = 0;
  // A new room, or why it could not be made.
  virtual async::Task<Outcome<std::string>> createRoom(RoomType kind, std::vector<std::string> members,
                                                       std::optional<std::string> name, std::string historyMode) = 0;
};

// True when the "dm" room is the one with `user`: its members and the senders of its loaded lines,
// the user's own id left out, name `user` and nobody else. A direct message between the user and a
// colleague that an assistant joined is neither the assistant's nor the colleague's.
bool isDirectRoomWith(const RoomSummary& room, const std::vector<RoomMember>* members, const RoomLog* log,
                      std::string_view ownId, std::string_view user);

// The id of the direct-message room with `user`: rooms of type "dm" whose members are not known
// yet get them loaded first, one after another; a deleted room never counts. Without one a new
// "dm" with full history is created, or the failure of that.
async::Task<Outcome<std::string>> findOrCreateDirectRoom(std::shared_ptr<DirectRoomHost> host, std::string user);

}  // namespace corvane::app::model
