/*
 * Turns writes to the room list and the people into notices by room and by person, and looks up,
 * edits and extends the room list. KeyedNotices keeps a copy of what it last told, compares the
 * field with it on each change, and then passes the change on to the model's observer. Its index
 * of told rooms also speeds up findRoom, on which editRoom and both placeholder methods rely.
 */
#include "app/model/RoomDirectory.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace corvane::app::model {

void RoomDirectory::KeyedNotices::fieldChanged(AppField field) {
  if (field == AppField::rooms) {
    const auto& now = directory_->rooms.get();
    // The exchange uses up the hint, so it serves one tell only. If the index is out of range or
    // the ids differ, the whole list is compared instead.
    if (const std::optional<std::size_t> index = std::exchange(oneRoom_, std::nullopt);
        index && *index < now.size() && *index < roomsTold_.size() &&
        roomsTold_[*index].roomId == now[*index].roomId) {
      roomsTold_[*index] = now[*index];
      changes_.noteRoomSummary(now[*index].roomId);
    } else {
      compareRooms();
    }
  } else if (field == AppField::people) {
    comparePeople();
  }
  observer_.fieldChanged(field);
}

void RoomDirectory::KeyedNotices::compareRooms() {
  const auto& now = directory_->rooms.get();
  std::unordered_map<std::string_view, const RoomSummary*> before;
  before.reserve(roomsTold_.size());
  // The keys are views into roomsTold_, so that list must stay untouched until the removed rooms
  // have been told. Each match is taken out of the map, which leaves just the rooms that are gone.
  // A mere change of order gives no notice by room.
  for (const RoomSummary& room : roomsTold_) before.emplace(room.roomId, &room);
  for (const RoomSummary& room : now) {
    const auto found = before.find(room.roomId);
    if (found == before.end()) {
      changes_.noteRoomAdded(room.roomId);
      continue;
    }
    if (!(*found->second == room)) changes_.noteRoomSummary(room.roomId);
    before.erase(found);
  }
  for (const auto& [room, summary] : before) changes_.noteRoomRemoved(summary->roomId);
  roomsTold_ = now;
  toldIndex_.clear();
  for (std::size_t index = 0; index < now.size(); ++index) toldIndex_.try_emplace(now[index].roomId, index);
}

void RoomDirectory::KeyedNotices::comparePeople() {
  const auto& now = directory_->people.get();
  for (const auto& [user, person] : now) {
    const auto found = peopleTold_.find(user);
    if (found == peopleTold_.end() || !(found->second == person)) changes_.notePerson(user);
  }
  for (const auto& [user, person] : peopleTold_) {
    if (!now.contains(user)) changes_.notePerson(user);
  }
  peopleTold_ = now;
}

std::string RoomDirectory::personName(const std::string& user) const {
  const auto& known = people.get();
  const auto person = known.find(user);
  if (person != known.end() && person->second.name && !person->second.name->empty()) return *person->second.name;
  return user;
}

const RoomSummary* RoomDirectory::findRoom(const std::string& room) const {
  const auto& list = rooms.get();
  // The list as last told, which it is unless a writer is changing it right now.
  if (const std::optional<std::size_t> index = notices_.toldIndex(room);
      index && *index < list.size() && list[*index].roomId == room) {
    return &list[*index];
  }
  const auto found =
      std::find_if(list.begin(), list.end(), [&room](const RoomSummary& summary) { return summary.roomId == room; });
  return found == list.end() ? nullptr : &*found;
}

bool RoomDirectory::editRoom(const std::string& room, const std::function<void(RoomSummary&)>& change) {
  const RoomSummary* found = findRoom(room);
  if (found == nullptr) return false;
  // The position is worked out before the edit and used inside it, so nothing depends on the
  // pointer once the list is being changed.
  const auto index = static_cast<std::size_t>(found - rooms.get().data());
  // Set ahead of the edit, because the tell that the edit causes is what reads it.
  notices_.expectOneRoom(index);
  rooms.edit([index, &change](std::vector<RoomSummary>& list) { change(list[index]); });
  return true;
}

bool RoomDirectory::listPlaceholder(RoomSummary placeholder) {
  // Counting from 0 checks every removal noted so far, so a late message cannot bring back a room
  // this device deleted.
  if (findRoom(placeholder.roomId) != nullptr || removedSince(0, placeholder.roomId)) return false;
  placeholders_.push_back(placeholder.roomId);
  rooms.edit([&placeholder](std::vector<RoomSummary>& list) { list.push_back(std::move(placeholder)); });
  return true;
}

std::vector<RoomSummary> RoomDirectory::withPlaceholdersSince(std::size_t placeholdersAtRead,
                                                              std::vector<RoomSummary> listed) const {
  // With 2 placeholders when the read began and 3 now, only the one at index 2 is considered; with
  // equal counts the list goes back as it came.
  if (placeholdersAtRead >= placeholders_.size()) return listed;
  std::unordered_set<std::string_view> named;
  named.reserve(listed.size());
  for (const RoomSummary& room : listed) named.insert(room.roomId);
  // Collected apart because `named` holds views into the ids of `listed`, and growing that vector
  // could move the strings they point to.
  std::vector<RoomSummary> kept;
  for (std::size_t index = placeholdersAtRead; index < placeholders_.size(); ++index) {
    const std::string& room = placeholders_[index];
    if (named.contains(room)) continue;
    // Still listed here (not deleted meanwhile), and kept once.
    if (const RoomSummary* held = findRoom(room); held != nullptr && named.insert(held->roomId).second) {
      kept.push_back(*held);
    }
  }
  listed.insert(listed.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return listed;
}

}  // namespace corvane::app::model
