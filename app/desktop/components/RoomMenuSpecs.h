#pragma once
// The room menu as data: which items a room's context menu shows, with their labels, symbols,
// checks and what each does, read from the room, the preferences and the flags when it is built.
#include <optional>
#include <string>
#include <vector>

#include "app/model/values/FollowUpFlag.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

// What choosing an item does.
struct RoomMenuAction {
  enum class Kind {
    none,       // a divider or a submenu
    setPinned,  // `on`: pin (true) or unpin
    setFlag,    // the room's flag: `on`, and `allInRoom` clears the messages' flags too
    markRead,
    setNotify,  // `value`: the level
    setFolder,  // `value`: the folder id, none for no folder
    newFolder,
    customize,
    hide,
  };
  Kind kind = Kind::none;
  bool on = false;
  bool allInRoom = false;
  std::optional<std::string> value{};
  bool operator==(const RoomMenuAction&) const = default;
};

struct RoomMenuItem {
  enum class Kind { action, submenu, divider, choice };  // a choice is one of a single-choice group
  Kind kind = Kind::action;
  std::string label;  // plain text
  std::string symbol;
  bool checked = false;  // the chosen level of the notification group
  RoomMenuAction action{};
  std::vector<RoomMenuItem> children{};  // a submenu's items
};

// The notification levels, in the order offered: label and value.
struct NotifyLevel {
  const char* label;
  const char* value;
};
inline constexpr NotifyLevel kNotifyLevels[] = {
    {"Default", "default"}, {"Every message", "all"}, {"Mentions only", "mentions"}, {"Nothing", "off"}};

// The room's menu, top to bottom. A missing preferences entry counts as level "default" with
// nothing pinned, filed, ordered or hidden.
std::vector<RoomMenuItem> roomMenuItems(const model::RoomSummary& room, const model::UserPrefs& prefs,
                                        const std::vector<model::FollowUpFlag>& flags);

// The preference changes the menu asks for: pinning sets `pinned`, unpinning removes it, and
// filing sets or removes `folder`; all three remove a manual `order`.
void applyPinned(model::UserPrefs::Room& entry, bool pinned);
void applyNotify(model::UserPrefs::Room& entry, const std::string& level);
void applyFolder(model::UserPrefs::Room& entry, const std::optional<std::string>& folder);

}  // namespace corvane::app::desktop
