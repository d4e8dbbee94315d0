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

bool ModelChanges::settled() const {
  return pending_.removed.empty() && pending_.added.empty() && pending_.summaries.empty() &&
         pending_.inserted.empty() && pending_.changedLines.empty() && pending_.people.empty() &&
         pending_.presence.empty();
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
  emit flushed();
}

}  // namespace corvane::app::model
