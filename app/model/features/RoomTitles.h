#pragma once
// The names every view shows for people and rooms, read from the people, the logs and the members.
#include <string>

#include "app/model/RoomDirectory.h"
#include "app/model/RoomHistories.h"
#include "app/model/SessionAccess.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::model {

class RoomTitles {
 public:
  RoomTitles(SessionAccess access, const RoomDirectory& directory, const RoomHistories& histories,
             const RoomMembership& membership)
      : access_(access), directory_(directory), histories_(histories), membership_(membership) {}

  // The person's non-empty name, else the id.
  std::string personName(const std::string& user) const;
  // The room's name from its log; a direct message's other party, its assistant or "Direct
  // message"; else "Channel" or "Group".
  std::string roomTitle(const RoomSummary& room) const;

 private:
  SessionAccess access_;
  const RoomDirectory& directory_;
  const RoomHistories& histories_;
  const RoomMembership& membership_;
};

}  // namespace corvane::app::model
