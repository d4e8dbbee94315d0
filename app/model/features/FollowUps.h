#pragma once
// The room list's marks on rooms and messages: follow-up flags (AccountState's `flags`), changed at
// once and then told to the service, and the read mark.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/async/Task.h"
#include "app/kit/http/KitClock.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"
#include "app/model/values/IsoDate.h"

namespace corvane::app::model {

class AccountState;
class RoomDirectory;

class FollowUps {
 public:
  // The flags are `account`'s; the read mark is kept in `directory`'s room list; a new flag is
  // stamped with `clock`'s time.
  FollowUps(SessionAccess access, AccountState& account, RoomDirectory& directory,
            std::shared_ptr<const kit::KitClock> clock)
      : access_(access), account_(account), directory_(directory), clock_(std::move(clock)) {}

  // The service's flags replace the list, in its order; after a failure what is shown stays.
  async::Task<Done> load();

  // Any flag of the room, on the room or one of its messages / exactly this message's flag.
  bool isFlagged(const std::string& room) const;
  bool isFlagged(const std::string& room, const std::string& msgId) const;
  // Shown at once, a new flag first with the time in whole seconds; the service's answer replaces
  // the list. A failure puts the list back while no other flag change was made meanwhile.
  async::Task<Done> set(std::string room, std::optional<std::string> msgId, bool on, bool allInRoom = false);

  // Read up to the room's last message; nothing without a session or for a room not listed.
  void markRoomRead(const std::string& room);

 private:
  SessionAccess access_;
  AccountState& account_;
  RoomDirectory& directory_;
  std::shared_ptr<const kit::KitClock> clock_;
};

}  // namespace corvane::app::model
