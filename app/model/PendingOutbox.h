#pragma once
// This device's queued messages that are not settled yet, as pending lines per room. Every change
// of a room's pending lines is also said by room (ModelChanges), as a change of the message's line,
// so that a screen of the room redraws once per turn for it and for the log together, and at once
// as a change of the room's outbox (KeyedMapNotices), so that a line just sent shows in its turn.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/ChatSessionProtocol.h"
#include "app/model/KeyedMapNotices.h"
#include "app/model/ModelChanges.h"
#include "app/model/TrackedField.h"
#include "app/model/values/Line.h"

namespace corvane::app::model {

class PendingOutbox {
 public:
  using Lines = std::map<std::string, std::vector<Line>>;

  PendingOutbox(FieldObserver& observer, ModelChanges& changes)
      : notices_(observer, AppField::outbox, [&changes](const std::string& room) { changes.noteOutbox(room); }),
        outbox(AppField::outbox, notices_),
        changes_(changes) {
    notices_.attach(outbox.get());
  }

 private:
  KeyedMapNotices<std::vector<Line>> notices_;

 public:
  TrackedField<Lines> outbox;

  // The room's first pending line of the message; none when the room has none.
  const Line* find(const std::string& room, const std::string& msgId) const;
  // Appends the pending line to the room's list.
  void add(const std::string& room, Line line);
  // Takes every pending line of the message out of the room's list and gives the first; none, and
  // nothing changed, when the room has none.
  std::optional<Line> take(const std::string& room, const std::string& msgId);
  // Some room has a pending line.
  bool hasLines() const;
  // Marks every pending line as not sent, or as sending again; says each line that changed.
  void markNotSent(bool notSent);
  // Replaces the outbox with every message the session still has queued: one entry per room that
  // has any, in the core's order within the room, each a pending line of the session's user.
  void restore(bridge::ChatSessionProtocol& session);

 private:
  void noteEveryLine(const Lines& lines);

  ModelChanges& changes_;
};

// The queued messages grouped by room, keeping their order within each room.
PendingOutbox::Lines pendingLinesByRoom(const std::vector<bridge::QueuedMessage>& queued, std::string_view user);

}  // namespace corvane::app::model
