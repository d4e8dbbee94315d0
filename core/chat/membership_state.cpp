/*
 * Keeps per-room facts of one chat session in memory, behind a single mutex. Each method holds the
 * lock for its whole body and returns values, so a caller never keeps a reference into the maps.
 * The mutex isn't recursive: no method here may call another while it holds the lock.
 */
#include "chat/membership_state.h"

namespace corvane::chat {

void Membership::note_listed_modes(const std::vector<RoomSummary>& rooms) {
  const std::lock_guard lock(mutex_);
  // A later list replaces a room's mode, but a room missing from it keeps the mode noted before.
  for (const RoomSummary& room : rooms) modes_.insert_or_assign(room.room_id, room.history_mode);
}

std::optional<std::string> Membership::listed_mode(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  const auto found = modes_.find(room);
  if (found == modes_.end()) return std::nullopt;
  return found->second;
}

void Membership::mark_caught(std::string room) {
  const std::lock_guard lock(mutex_);
  caught_.insert(std::move(room));
}

bool Membership::caught(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  return caught_.contains(room);
}

bool Membership::first_welcome_look(std::string room) {
  const std::lock_guard lock(mutex_);
  // Looking and marking are one step under the lock, so of two concurrent callers only one gets
  // true.
  return welcome_looks_.insert(std::move(room)).second;
}

void Membership::note_key_work(std::string room, KeyWork work) {
  const std::lock_guard lock(mutex_);
  key_work_.insert_or_assign(std::move(room), work);
}

std::optional<Membership::KeyWork> Membership::key_work(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  const auto found = key_work_.find(room);
  if (found == key_work_.end()) return std::nullopt;
  return found->second;
}

void Membership::note_founded(std::string room, std::string mode) {
  const std::lock_guard lock(mutex_);
  founded_.emplace_back(std::move(room), std::move(mode));
}

std::vector<std::pair<std::string, std::string>> Membership::take_founded() {
  const std::lock_guard lock(mutex_);
  // Emptied under the same lock, so a pair noted meanwhile waits for the next take.
  return std::exchange(founded_, {});
}

std::vector<std::pair<std::string, std::string>> Membership::founded() const {
  const std::lock_guard lock(mutex_);
  return founded_;
}

}  // namespace corvane::chat
