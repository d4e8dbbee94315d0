#pragma once
// The room list's marks on rooms and messages: follow-up flags (AccountState's `flags`), changed at
// once and then told to the service, and the read mark.
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/model/Failure.h"
#include "app/model/values/IsoDate.h"

namespace corvane::app::model {

class AppModel;

class FollowUps {
 public:
  explicit FollowUps(AppModel& model) : model_(model) {}

  // The service's flags replace the list, in its order; after a failure what is shown stays.
  async::Task<Done> load();

  // Any flag of the room, on the room or one of its messages / exactly this message's flag.
  bool isFlagged(const std::string& room) const;
  bool isFlagged(const std::string& room, const std::string& msgId) const;
  // Shown at once, a new flag first with `at` in whole seconds; the service's answer replaces the
  // list. A failure puts the list back while no other flag change was made meanwhile.
  async::Task<Done> set(std::string room, std::optional<std::string> msgId, bool on, bool allInRoom, Instant at);

  // Read up to the room's last message; nothing without a session or for a room not listed.
  void markRoomRead(const std::string& room);

 private:
  AppModel& model_;
};

}  // namespace corvane::app::model
