#pragma once
// The rooms and people the application knows: the room list, the organisation's people, the
// members and shared settings of rooms that were loaded, and the room a screen asked to show.
// Besides telling the model's observer of each field, the room list and the people say what
// changed in them by room and by person (ModelChanges): a writer that changes one room says which
// (editRoom); a whole new list is compared with the one before. The members and the shared
// settings say by room which entries changed (KeyedMapNotices).
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/model/KeyedMapNotices.h"
#include "app/model/ModelChanges.h"
#include "app/model/TrackedField.h"
#include "app/model/values/RoomSettings.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::model {

class RoomDirectory {
 public:
  RoomDirectory(FieldObserver& observer, ModelChanges& changes)
      : notices_(observer, changes),
        memberNotices_(observer, AppField::members, [&changes](const std::string& room) { changes.noteMembers(room); }),
        settingsNotices_(observer, AppField::roomSettings,
                         [&changes](const std::string& room) { changes.noteRoomSettings(room); }),
        rooms(AppField::rooms, notices_),
        people(AppField::people, notices_),
        members(AppField::members, memberNotices_),
        roomSettings(AppField::roomSettings, settingsNotices_) {
    notices_.attach(*this);
    memberNotices_.attach(members.get());
    settingsNotices_.attach(roomSettings.get());
  }
  RoomDirectory(const RoomDirectory&) = delete;
  RoomDirectory& operator=(const RoomDirectory&) = delete;

 private:
  // Between the fields and the model's observer: works out the keyed changes of the room list and
  // the people from what they were when last told.
  class KeyedNotices final : public FieldObserver {
   public:
    KeyedNotices(FieldObserver& observer, ModelChanges& changes) : observer_(observer), changes_(changes) {}
    void attach(const RoomDirectory& directory) { directory_ = &directory; }
    void fieldChanged(AppField field) override;
    // The next tell of the room list is of `room` at `index` only.
    void expectOneRoom(std::size_t index) { oneRoom_ = index; }

    ModelChanges& changes() { return changes_; }
    // Where the room was in the list when it was last told; none when it was not listed.
    std::optional<std::size_t> toldIndex(const std::string& room) const {
      const auto found = toldIndex_.find(room);
      return found == toldIndex_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }

   private:
    void compareRooms();
    void comparePeople();

    FieldObserver& observer_;
    ModelChanges& changes_;
    const RoomDirectory* directory_ = nullptr;
    std::optional<std::size_t> oneRoom_;
    std::vector<RoomSummary> roomsTold_;
    std::unordered_map<std::string, std::size_t> toldIndex_;
    std::map<std::string, Person> peopleTold_;
  };
  KeyedNotices notices_;
  KeyedMapNotices<std::vector<RoomMember>> memberNotices_;
  KeyedMapNotices<RoomSettings> settingsNotices_;
  std::vector<std::string> removed_;
  std::vector<std::string> placeholders_;

 public:
  TrackedField<std::vector<RoomSummary>> rooms;
  TrackedField<std::map<std::string, Person>> people;
  TrackedField<std::map<std::string, std::vector<RoomMember>>> members;
  TrackedField<std::map<std::string, RoomSettings>> roomSettings;

  // The listed room's summary, or null; found without a scan of the list.
  const RoomSummary* findRoom(const std::string& room) const;
  // The person's non-empty name, else the id.
  std::string personName(const std::string& user) const;
  // Changes the listed room's summary in place; false, changing nothing, when it is not listed.
  // Observers are told of the room list, and of this room's summary only.
  bool editRoom(const std::string& room, const std::function<void(RoomSummary&)>& change);

  // Rooms this device took off the list itself (a room deleted), in order. A room list read that
  // began before such a removal may still name the room: it is left out when that list is shown.
  // `removalsSoFar()` is taken as a read begins; a read that begins later is believed whole.
  std::size_t removalsSoFar() const { return removed_.size(); }
  void noteRemoved(std::string room) { removed_.push_back(std::move(room)); }
  bool removedSince(std::size_t removalsAtRead, std::string_view room) const {
    const auto since = removed_.begin() + static_cast<std::ptrdiff_t>(std::min(removalsAtRead, removed_.size()));
    return std::find(since, removed_.end(), room) != removed_.end();
  }
  std::vector<RoomSummary> withoutRoomsRemovedSince(std::size_t removalsAtRead, std::vector<RoomSummary> listed) const {
    for (std::size_t index = std::min(removalsAtRead, removed_.size()); index < removed_.size(); ++index) {
      std::erase_if(listed, [&](const RoomSummary& room) { return room.roomId == removed_[index]; });
    }
    return listed;
  }

  // Lists a room the list does not hold, as the model knows it from what came for it (a message, a
  // room event), until a room list read says what it is; false, listing nothing, when the room is
  // listed already or this device took it off the list itself. A list read that began before the
  // room was listed so may not name it yet: `placeholdersSoFar()` is taken as a read begins, and
  // `withPlaceholdersSince` keeps such rooms in the list it shows.
  bool listPlaceholder(RoomSummary placeholder);
  std::size_t placeholdersSoFar() const { return placeholders_.size(); }
  std::vector<RoomSummary> withPlaceholdersSince(std::size_t placeholdersAtRead, std::vector<RoomSummary> listed) const;

  // The direct-message rooms of the list whose members were never loaded; an entry, even an
  // empty list, counts as loaded.
  std::vector<std::string> directRoomsWithoutMembers() const {
    std::vector<std::string> unloaded;
    for (const RoomSummary& room : rooms.get()) {
      if (room.type == RoomType::dm && members.get().count(room.roomId) == 0) unloaded.push_back(room.roomId);
    }
    return unloaded;
  }

  // What a reset clears: the room list and the people; members and settings stay.
  void clearSessionState() {
    rooms.set({});
    people.set({});
  }
  // What belongs to one account only.
  void clearAccountState() {
    members.set({});
    roomSettings.set({});
  }
};

}  // namespace corvane::app::model
