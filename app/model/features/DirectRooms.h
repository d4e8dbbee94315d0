#pragma once
// The direct-message room with a person: found among the listed rooms, or made.
#include <string>

#include "app/async/Task.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomHistories.h"
#include "app/model/SessionAccess.h"

namespace corvane::app::model {

class RoomMembership;
class Sending;

class DirectRooms {
 public:
  // Reads the rooms, members and logs; `membership` loads members, `sending` makes the room.
  DirectRooms(SessionAccess access, const RoomDirectory& directory, const RoomHistories& histories,
              RoomMembership& membership, Sending& sending)
      : access_(access), directory_(directory), histories_(histories), membership_(membership), sending_(sending) {}

  // The room, made (with full history) when there is none; direct rooms whose members are unknown
  // get them loaded first. The failure of making it, or a cancellation when the session ended
  // meanwhile (nothing is made then).
  async::Task<Outcome<std::string>> find(std::string user);

 private:
  SessionAccess access_;
  const RoomDirectory& directory_;
  const RoomHistories& histories_;
  RoomMembership& membership_;
  Sending& sending_;
};

}  // namespace corvane::app::model
