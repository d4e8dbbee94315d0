/*
 * Keeps the pending lines in a map by room and pairs its edits with a notice for each message
 * touched. In add, take and markNotSent the notices follow the edit; in restore they come first,
 * while the old lines can still be named.
 */
#include "app/model/PendingOutbox.h"

#include <algorithm>
#include <utility>

namespace corvane::app::model {

PendingOutbox::Lines pendingLinesByRoom(const std::vector<bridge::QueuedMessage>& queued, std::string_view user) {
  PendingOutbox::Lines byRoom;
  for (const bridge::QueuedMessage& message : queued) byRoom[message.room].push_back(pendingLine(message, user));
  return byRoom;
}

const Line* PendingOutbox::find(const std::string& room, const std::string& msgId) const {
  const auto lines = outbox.get().find(room);
  if (lines == outbox.get().end()) return nullptr;
  const auto found = std::find_if(lines->second.begin(), lines->second.end(),
                                  [&msgId](const Line& line) { return line.msgId == msgId; });
  return found == lines->second.end() ? nullptr : &*found;
}

void PendingOutbox::add(const std::string& room, Line line) {
  // Copied because the edit moves the line away before the notice needs its id.
  const std::string msgId = line.msgId;
  outbox.edit([&room, &line](Lines& all) { all[room].push_back(std::move(line)); });
  changes_.noteLineChanged(room, msgId);
}

std::optional<Line> PendingOutbox::take(const std::string& room, const std::string& msgId) {
  const Line* found = find(room, msgId);
  if (found == nullptr) return std::nullopt;
  // A copy, since the erase below leaves the pointer dangling.
  std::optional<Line> first = *found;
  outbox.edit([&room, &msgId](Lines& all) {
    // A room that loses its last line stays in the map with an empty list, which is why hasLines
    // looks inside the rooms instead of asking whether the map is empty.
    std::erase_if(all[room], [&msgId](const Line& line) { return line.msgId == msgId; });
  });
  changes_.noteLineChanged(room, msgId);
  return first;
}

bool PendingOutbox::hasLines() const {
  return std::any_of(outbox.get().begin(), outbox.get().end(), [](const auto& room) { return !room.second.empty(); });
}

void PendingOutbox::markNotSent(bool notSent) {
  // Gathered before the edit, which overwrites the old marks that tell which lines change.
  std::vector<std::pair<std::string, std::string>> changed;
  for (const auto& [room, lines] : outbox.get()) {
    for (const Line& line : lines) {
      if (line.notSent != notSent) changed.emplace_back(room, line.msgId);
    }
  }
  // The outbox is left alone when the lines already carry the mark, or when there are none.
  if (changed.empty()) return;
  outbox.edit([notSent](Lines& all) {
    for (auto& [room, lines] : all) {
      for (Line& line : lines) line.notSent = notSent;
    }
  });
  for (const auto& [room, msgId] : changed) changes_.noteLineChanged(room, msgId);
}

void PendingOutbox::restore(bridge::ChatSessionProtocol& session) {
  const std::string user = session.userId();
  Lines restored = pendingLinesByRoom(session.outbox(std::nullopt), user);
  // The rooms of the lines that go and of those that come.
  noteEveryLine(outbox.get());
  // Must come before the move below empties the map. A message both queued before and restored is
  // noted twice.
  noteEveryLine(restored);
  outbox.set(std::move(restored));
}

void PendingOutbox::noteEveryLine(const Lines& lines) {
  for (const auto& [room, pending] : lines) {
    for (const Line& line : pending) changes_.noteLineChanged(room, line.msgId);
  }
}

}  // namespace corvane::app::model
