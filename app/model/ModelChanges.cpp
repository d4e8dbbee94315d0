/*
 * Gathers change notes in `pending_` and sends them as signals from one job posted to the main
 * executor. The first note of a turn posts the job and later ones only add to the set. `flush`
 * takes the whole set out before it emits, in a fixed order of kinds, and closes with `flushed`.
 * Outbox notes bypass all this and are emitted directly.
 */
#include "app/model/ModelChanges.h"

#include <algorithm>
#include <utility>

namespace corvane::app::model {

ModelChanges::ModelChanges(async::Executor& main, QObject* parent)
    : QObject(parent), main_(main), self_(std::make_shared<ModelChanges*>(this)) {}

ModelChanges::~ModelChanges() = default;

void ModelChanges::noteRoomSummary(const std::string& room) {
  pending_.summaries.note(room);
  scheduleFlush();
}

void ModelChanges::noteLinesInserted(const std::string& room, SeqRange range) {
  pending_.inserted.note(room, range);
  scheduleFlush();
}

// An id already noted keeps its first place: "m2", "m1", "m2" is sent as "m2", "m1".
void ModelChanges::noteLineChanged(const std::string& room, const std::string& msgId) {
  std::vector<std::string>& ids = pending_.changedLines[room];
  if (std::find(ids.begin(), ids.end(), msgId) == ids.end()) ids.push_back(msgId);
  scheduleFlush();
}

void ModelChanges::noteRoomAdded(const std::string& room) {
  pending_.added.note(room);
  scheduleFlush();
}

void ModelChanges::noteRoomRemoved(const std::string& room) {
  pending_.removed.note(room);
  scheduleFlush();
}

void ModelChanges::notePerson(const std::string& user) {
  pending_.people.note(user);
  scheduleFlush();
}

void ModelChanges::notePresence(const std::string& user) {
  pending_.presence.note(user);
  scheduleFlush();
}

void ModelChanges::noteMembers(const std::string& room) {
  pending_.members.note(room);
  scheduleFlush();
}

void ModelChanges::noteRoomSettings(const std::string& room) {
  pending_.settings.note(room);
  scheduleFlush();
}

void ModelChanges::noteTyping(const std::string& room) {
  pending_.typing.note(room);
  scheduleFlush();
}

void ModelChanges::noteLoad(const std::string& room) {
  pending_.loads.note(room);
  scheduleFlush();
}

void ModelChanges::noteOutbox(const std::string& room) { emit outboxChanged(room); }

// Must name every set of `Pending`: `flush` returns early on this answer, so a set left out here
// would stay unsent when it alone held notes.
bool ModelChanges::settled() const {
  return pending_.removed.empty() && pending_.added.empty() && pending_.summaries.empty() &&
         pending_.inserted.empty() && pending_.changedLines.empty() && pending_.people.empty() &&
         pending_.presence.empty() && pending_.members.empty() && pending_.settings.empty() &&
         pending_.typing.empty() && pending_.loads.empty();
}

// The flag keeps it to one job: fifty notes before the job runs post it once. After a direct
// `flush` the flag stays set, and the job still waiting sends whatever is noted until it runs.
void ModelChanges::scheduleFlush() {
  if (flushPosted_) return;
  flushPosted_ = true;
  main_.post([weak = std::weak_ptr<ModelChanges*>(self_)] {
    // The flag is cleared before the flush, so a note made by a listener during the signals posts
    // a new job instead of waiting for one that has already run.
    if (const auto self = weak.lock()) {
      (*self)->flushPosted_ = false;
      (*self)->flush();
    }
  });
}

void ModelChanges::flush() {
  // Taken out first: a listener that changes the model notes into the next turn's set.
  if (settled()) return;
  Pending sent = std::exchange(pending_, {});
  // Removals go out before additions, whichever was noted first: a room in both sets is told as
  // removed and then added. Both precede the signals about single rooms, so a listener knows a new
  // room before it hears of its lines.
  if (!sent.removed.empty()) emit roomsRemoved(sent.removed.take());
  if (!sent.added.empty()) emit roomsAdded(sent.added.take());
  for (const std::string& room : sent.summaries.take()) emit roomSummaryChanged(room);
  for (const auto& [room, range] : sent.inserted.take()) emit linesInserted(room, range);
  // The references passed here point into the local `sent`, so they stay valid when a listener
  // notes further changes.
  for (const auto& [room, ids] : sent.changedLines) emit linesChanged(room, ids);
  for (const std::string& user : sent.people.take()) emit personChanged(user);
  for (const std::string& user : sent.presence.take()) emit presenceChanged(user);
  for (const std::string& room : sent.members.take()) emit membersChanged(room);
  for (const std::string& room : sent.settings.take()) emit roomSettingsChanged(room);
  for (const std::string& room : sent.typing.take()) emit typingChanged(room);
  for (const std::string& room : sent.loads.take()) emit loadChanged(room);
  // Reached only when something was sent, because an empty set returns at the top.
  emit flushed();
}

}  // namespace corvane::app::model
