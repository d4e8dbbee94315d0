#pragma once
// The people of the organisation as the service lists them, kept in the directory's `people`:
// the reload after a change of someone's name or photo, and what is looked up of a person.
#include <cstdint>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/model/SessionAccess.h"

namespace corvane::app::model {

class PresenceBoard;
class RoomDirectory;

class PeopleRoster {
 public:
  // Presence of people no longer listed is forgotten from `presence`.
  PeopleRoster(SessionAccess access, RoomDirectory& directory, PresenceBoard& presence)
      : access_(access), directory_(directory), presence_(presence) {}

  // The service's people replace the directory's; a failure, or an answer for an ended session,
  // keeps them, silently. Presence of people no longer listed is forgotten.
  async::Task<void> reload();
  // The version of the person's profile photo; none without one or for someone unknown.
  std::optional<std::int64_t> avatarVersion(const std::string& user) const;

 private:
  SessionAccess access_;
  RoomDirectory& directory_;
  PresenceBoard& presence_;
};

}  // namespace corvane::app::model
