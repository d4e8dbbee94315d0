#pragma once
// The room menu's operations as a test sees them: each call written down, the preferences and
// flags changed as the model would change them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/components/RoomMenu.h"

namespace corvane::app::desktop::testing {

class FakeRoomMenuTarget final : public RoomMenuTarget {
 public:
  model::UserPrefs prefs;
  std::vector<model::FollowUpFlag> flags;
  std::vector<std::string> calls;

  void updateRoomPrefs(const std::string& room, PrefsChange change) override {
    calls.push_back("prefs " + room);
    change(prefs.rooms[room]);
  }
  void setFlag(const std::string& room, std::optional<std::string> msgId, bool on, bool allInRoom) override {
    calls.push_back("flag " + room + (msgId ? " " + *msgId : "") + (on ? " on" : " off") + (allInRoom ? " all" : ""));
    if (on) {
      flags.push_back({room, msgId, "now"});
    } else if (allInRoom) {
      std::erase_if(flags, [&](const model::FollowUpFlag& flag) { return flag.room == room; });
    }
  }
  void markRoomRead(const std::string& room) override { calls.push_back("read " + room); }
  void hideRoom(const std::string& room) override { calls.push_back("hide " + room); }
};

}  // namespace corvane::app::desktop::testing
