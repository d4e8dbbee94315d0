/*
 * Derives a room's menu from its summary, preferences and flags, and holds the preference edits
 * that some of its actions stand for. roomMenuItems() changes nothing: the pin, flag, level and
 * folder items carry the state to be reached rather than a toggle, and all of these but the flag
 * have an apply function that writes that state into one preferences entry in place.
 */
#include "app/desktop/components/RoomMenuSpecs.h"

#include "app/model/RoomFilter.h"

namespace corvane::app::desktop {
namespace {

using MenuActionKind = RoomMenuAction::Kind;

RoomMenuItem roomMenuAction(std::string label, std::string symbol, RoomMenuAction action) {
  return {RoomMenuItem::Kind::action, std::move(label), std::move(symbol), false, std::move(action), {}};
}

RoomMenuItem roomMenuDivider() { return {RoomMenuItem::Kind::divider, "", "", false, {}, {}}; }

}  // namespace

std::vector<RoomMenuItem> roomMenuItems(const model::RoomSummary& room, const model::UserPrefs& prefs,
                                        const std::vector<model::FollowUpFlag>& flags) {
  // prefs is const and may have no entry for the room; a default one then stands in.
  const auto found = prefs.rooms.find(room.roomId);
  const model::UserPrefs::Room entry = found == prefs.rooms.end() ? model::UserPrefs::Room{} : found->second;
  // True only when the optional holds true; absent and false both offer Pin.
  const bool pinned = entry.pinned == true;
  const bool flagged = model::isRoomFlagged(flags, room.roomId);

  std::vector<RoomMenuItem> items;
  items.push_back(roomMenuAction(pinned ? "Unpin" : "Pin", pinned ? "pin.slash" : "pin",
                                 {MenuActionKind::setPinned, !pinned, false, std::nullopt}));
  // An unflagged room yields on = true, allInRoom = false; a flagged one yields on = false,
  // allInRoom = true, so clearing also covers its messages' flags.
  items.push_back(roomMenuAction(flagged ? "Clear follow-up flag" : "Flag for follow-up",
                                 flagged ? "flag.slash" : "flag", {MenuActionKind::setFlag, !flagged, flagged, std::nullopt}));
  if (model::isUnread(room)) items.push_back(roomMenuAction("Mark as read", "envelope.open", {MenuActionKind::markRead}));

  RoomMenuItem notifications{RoomMenuItem::Kind::submenu, "Notifications", entry.notify == "off" ? "bell.slash" : "bell",
                             false, {}, {}};
  // A stored level outside kNotifyLevels leaves all the choices unchecked.
  for (const NotifyLevel& level : kNotifyLevels) {
    notifications.children.push_back({RoomMenuItem::Kind::choice, level.label, "", entry.notify == level.value,
                                      {MenuActionKind::setNotify, false, false, std::string(level.value)}, {}});
  }
  items.push_back(std::move(notifications));

  RoomMenuItem folders{RoomMenuItem::Kind::submenu, "Move to folder", "folder", false, {}, {}};
  // The tick shows in the symbol, as these are actions and not choices. With the id of folder A
  // stored, this row gets the tray and A's row the checkmark.
  folders.children.push_back(roomMenuAction("No folder", entry.folder ? "tray" : "checkmark",
                                            {MenuActionKind::setFolder, false, false, std::nullopt}));
  for (const model::UserPrefs::Folder& folder : prefs.folders) {
    folders.children.push_back(roomMenuAction(folder.name, entry.folder == folder.id ? "checkmark" : "folder",
                                              {MenuActionKind::setFolder, false, false, folder.id}));
  }
  folders.children.push_back(roomMenuDivider());
  folders.children.push_back(roomMenuAction("New folder\u2026", "folder.badge.plus", {MenuActionKind::newFolder}));
  items.push_back(std::move(folders));

  if (room.type != model::RoomType::linked)
    items.push_back(roomMenuAction("Customize", "paintpalette", {MenuActionKind::customize}));
  items.push_back(roomMenuDivider());
  items.push_back(roomMenuAction("Hide until something new", "eye.slash", {MenuActionKind::hide}));
  return items;
}

void applyPinned(model::UserPrefs::Room& entry, bool pinned) {
  if (pinned) {
    entry.pinned = true;
  } else {
    // Reset rather than set to false, so an unpinned entry looks like one never pinned.
    entry.pinned.reset();
  }
  entry.order.reset();
}

void applyNotify(model::UserPrefs::Room& entry, const std::string& level) { entry.notify = level; }

void applyFolder(model::UserPrefs::Room& entry, const std::optional<std::string>& folder) {
  entry.folder = folder;
  entry.order.reset();
}

}  // namespace corvane::app::desktop
