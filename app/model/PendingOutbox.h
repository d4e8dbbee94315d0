#pragma once
// This device's queued messages that are not settled yet, as pending lines per room.
#include <map>
#include <string>
#include <vector>

#include "app/bridge/ChatSessionProtocol.h"
#include "app/model/TrackedField.h"
#include "app/model/values/Line.h"

namespace corvane::app::model {

class PendingOutbox {
 public:
  using Lines = std::map<std::string, std::vector<Line>>;

  explicit PendingOutbox(FieldObserver& observer) : outbox(AppField::outbox, observer) {}

  TrackedField<Lines> outbox;

  // Replaces the outbox with every message the session still has queued: one entry per room that
  // has any, in the core's order within the room, each a pending line of the session's user.
  void restore(bridge::ChatSessionProtocol& session);
};

// The queued messages grouped by room, keeping their order within each room.
PendingOutbox::Lines pendingLinesByRoom(const std::vector<bridge::QueuedMessage>& queued, std::string_view user);

}  // namespace corvane::app::model
