#include "app/model/ModelChanges.h"

#include <algorithm>
#include <utility>

namespace corvane::app::model {

ModelChanges::ModelChanges(async::Executor& main, QObject* parent)
    : QObject(parent), main_(main), self_(std::make_shared<ModelChanges*>(this)) {}

ModelChanges::~ModelChanges() = default;

void ModelChanges::noteRoomSummary(const std::string& room) {
  pending_.summaries.insert(room);
  scheduleFlush();
}

void ModelChanges::noteLinesInserted(const std::string& room, SeqRange range) {
  const auto [entry, fresh] = pending_.inserted.try_emplace(room, range);
  if (!fresh) entry->second = entry->second.joined(range);
  scheduleFlush();
}

void ModelChanges::noteLineChanged(const std::string& room, const std::string& msgId) {
  std::vector<std::string>& ids = pending_.changedLines[room];
  if (std::find(ids.begin(), ids.end(), msgId) == ids.end()) ids.push_back(msgId);
  scheduleFlush();
}

void ModelChanges::noteRoomAdded(const std::string& room) {
  pending_.added.insert(room);
  scheduleFlush();
}

void ModelChanges::noteRoomRemoved(const std::string& room) {
  pending_.removed.insert(room);
  scheduleFlush();
}

void ModelChanges::notePerson(const std::string& user) {
  pending_.people.insert(user);
  scheduleFlush();
}

void ModelChanges::notePresence(const std::string& user) {
  pending_.presence.insert(user);
  scheduleFlush();
}

void ModelChanges::noteMembers(const std::string& room) {
  pending_.members.insert(room);
  scheduleFlush();
}

void ModelChanges::noteRoomSettings(const std::string& room) {
  pending_.settings.insert(room);
  scheduleFlush();
}

void ModelChanges::noteTyping(const std::string& room) {
  pending_.typing.insert(room);
  scheduleFlush();
}

void ModelChanges::noteLoad(const std::string& room) {
  pending_.loads.insert(room);
  scheduleFlush();
}

void ModelChanges::noteOutbox(const std::string& room) { emit outboxChanged(room); }

bool ModelChanges::settled() const {
  return pending_.removed.empty() && pending_.added.empty() && pending_.summaries.empty() &&
         pending_.inserted.empty() && pending_.changedLines.empty() && pending_.people.empty() &&
         pending_.presence.empty() && pending_.members.empty() && pending_.settings.empty() &&
         pending_.typing.empty() && pending_.loads.empty();
}

void ModelChanges::scheduleFlush() {
  if (flushPosted_) return;
  flushPosted_ = true;
  main_.post([weak = std::weak_ptr<ModelChanges*>(self_)] {
    if (const auto self = weak.lock()) {
      (*self)->flushPosted_ = false;
      (*self)->flush();
    }
  });
}

void ModelChanges::flush() {
  // Taken out first: a listener that changes the model notes into the next turn's set.
  if (settled()) return;
  const Pending sent = std::exchange(pending_, {});
  if (!sent.removed.empty()) emit roomsRemoved({sent.removed.begin(), sent.removed.end()});
  if (!sent.added.empty()) emit roomsAdded({sent.added.begin(), sent.added.end()});
  for (const std::string& room : sent.summaries) emit roomSummaryChanged(room);
  for (const auto& [room, range] : sent.inserted) emit linesInserted(room, range);
  for (const auto& [room, ids] : sent.changedLines) emit linesChanged(room, ids);
  for (const std::string& user : sent.people) emit personChanged(user);
  for (const std::string& user : sent.presence) emit presenceChanged(user);
  for (const std::string& room : sent.members) emit membersChanged(room);
  for (const std::string& room : sent.settings) emit roomSettingsChanged(room);
  for (const std::string& room : sent.typing) emit typingChanged(room);
  for (const std::string& room : sent.loads) emit loadChanged(room);
  emit flushed();
}

}  // namespace corvane::app::model
