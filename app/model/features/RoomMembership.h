#pragma once
// Who is in a room, and what the composer makes of them: the member lists from the service, a
// direct message's partner, the room's assistant, mention handles and suggestions, and leaving a
// room. The member lists live in the room directory; only this object fetches them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/async/Task.h"
#include "app/model/Failure.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomHistories.h"
#include "app/model/SessionAccess.h"
#include "app/model/features/RoomsRefresh.h"

namespace corvane::app::model {

class RoomMembership {
 public:
  // Writes the member lists and reads the people of `directory`; reads the logs for the authors of
  // a room without a member list; `refreshRooms` reads the room list again after leaving.
  RoomMembership(SessionAccess access, RoomDirectory& directory, const RoomHistories& histories,
                 RoomsRefresh refreshRooms)
      : access_(access), directory_(directory), histories_(histories), refreshRooms_(std::move(refreshRooms)) {}

  // Replaces the room's member list with the service's. No screen shows a failure, so it is also
  // printed as one line; without a session nothing is asked and the answer is a cancellation.
  async::Task<Done> load(std::string room);
  // The service's refusal, or no session to ask, fails; after leaving, the rooms are refreshed.
  async::Task<Done> leave(std::string room);

  // The member ids of the room, else the authors of its log's lines.
  std::vector<std::string> candidates(const std::string& room) const;
  // The first of them that is neither the user, a bot nor a hook.
  std::optional<std::string> dmPartner(const std::string& room) const;
  // The first of them that is an assistant.
  std::optional<std::string> aiMember(const std::string& room) const;

  // The handle without the at sign, in the case it was found: an assistant's own handle, "ai" for
  // the rooms' assistant, else the first word of the person's name, else the id.
  std::string mentionHandle(const std::string& user) const;
  // A member's handle or the user's own, ignoring case.
  bool isMemberHandle(const std::string& handle, const std::string& room) const;
  // The members the text mentions, in the order of their first mention.
  std::vector<std::string> mentionsIn(const std::string& text, const std::string& room) const;
  // The members to suggest after an at sign: neither the user nor a bot or hook other than an
  // assistant, whose handle or name starts with `prefix` (ignoring case), sorted by name.
  std::vector<std::string> mentionCandidates(const std::string& room, const std::string& prefix) const;

 private:
  // The signed-in user's id; empty without a session.
  std::string ownUserId() const;

  SessionAccess access_;
  RoomDirectory& directory_;
  const RoomHistories& histories_;
  RoomsRefresh refreshRooms_;
};

}  // namespace corvane::app::model
