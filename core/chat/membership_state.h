#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/records_room.h"

namespace corvane::chat {

// What the client learned about its rooms' membership in this chat session: the history mode the
// room list last named for each room, the rooms whose membership check has started, the rooms
// whose kept Welcome was looked for, when each room's keys were last worked on, and the rooms
// this device founded whose history modes are still to be announced. One lock, held for one map
// operation (or one mode's save).
class Membership {
 public:
  // The epoch of a room's key work, when it ended (host clock ms), and how often the account's
  // keys had changed when it began (Account::key_changes).
  struct KeyWork {
    std::uint64_t epoch = 0;
    std::int64_t at = 0;
    std::uint64_t keys = 0;
  };

  // Keeps each listed room's history mode, for rooms loaded later.
  void note_listed_modes(const std::vector<RoomSummary>& rooms);
  [[nodiscard]] std::optional<std::string> listed_mode(std::string_view room) const;
  // Calls `apply` with the room's listed mode (null without one) under the lock, so that a room
  // list read meanwhile cannot slip in between; its result.
  template <class Apply>
  auto with_listed_mode(std::string_view room, Apply&& apply) const {
    const std::lock_guard lock(mutex_);
    const auto found = modes_.find(room);
    return apply(found == modes_.end() ? nullptr : &found->second);
  }

  // The room's membership check has started.
  void mark_caught(std::string room);
  [[nodiscard]] bool caught(std::string_view room) const;

  // True the first time it is asked for a room in this session: the Welcome the service kept for
  // this device is looked for once per room before the room's log is read without a group.
  [[nodiscard]] bool first_welcome_look(std::string room);

  void note_key_work(std::string room, KeyWork work);
  [[nodiscard]] std::optional<KeyWork> key_work(std::string_view room) const;

  // A room this device founded, with the history mode to announce; the pairs in the order they
  // came, taken or looked at.
  void note_founded(std::string room, std::string mode);
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> take_founded();
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> founded() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> modes_;
  std::set<std::string, std::less<>> caught_;
  std::set<std::string, std::less<>> welcome_looks_;
  std::map<std::string, KeyWork, std::less<>> key_work_;
  std::vector<std::pair<std::string, std::string>> founded_;
};

}  // namespace corvane::chat
