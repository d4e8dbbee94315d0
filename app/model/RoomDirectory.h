#pragma once
// The rooms and people the application knows: the room list, the organisation's people, the
// members and shared settings of rooms that were loaded, and the room a screen asked to show.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/RoomSettings.h"
#include "app/model/RoomSummary.h"
#include "app/model/TrackedField.h"

namespace corvane::app::model {

class RoomDirectory {
 public:
  explicit RoomDirectory(FieldObserver& observer)
      : rooms(AppField::rooms, observer),
        people(AppField::people, observer),
        members(AppField::members, observer),
        roomSettings(AppField::roomSettings, observer),
        openRoomRequest(AppField::openRoomRequest, observer) {}

  TrackedField<std::vector<RoomSummary>> rooms;
  TrackedField<std::map<std::string, Person>> people;
  TrackedField<std::map<std::string, std::vector<RoomMember>>> members;
  TrackedField<std::map<std::string, RoomSettings>> roomSettings;
  TrackedField<std::optional<std::string>> openRoomRequest;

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
