/*
 * Converts the user's preferences between JSON text and `UserPrefs`, and applies the small edits
 * made in between. Decoding uses one reader function per nested record, and the first failure at
 * any depth turns the whole result into an error. Writing goes through ordered JSON, so keys come
 * out in the order they are set. `json` writes each room entry it finds, so `dropDefaultRooms` has
 * to run before it if default entries are not to be saved.
 */
#include "app/model/values/UserPrefs.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

// The three texts are required but not checked for form. Quiet hours with `from` "22:00" and `to`
// "07:00" but no `tz` fail, and with them the notify record and the whole preferences.
Decoded<UserPrefs::Quiet> readQuiet(const strict::Json& value) {
  strict::ObjectReader in(value, "quiet hours");
  UserPrefs::Quiet quiet;
  quiet.from = in.string("from");
  quiet.to = in.string("to");
  quiet.tz = in.string("tz");
  return in.finish(std::move(quiet));
}

Decoded<UserPrefs::Notify> readNotify(const strict::Json& value) {
  strict::ObjectReader in(value, "notify");
  UserPrefs::Notify notify;
  notify.level = in.optString("level").value_or("all");
  notify.preview = in.optBool("preview").value_or(true);
  notify.quiet = in.optObject<UserPrefs::Quiet>("quiet", readQuiet);
  notify.pausedUntil = in.optString("pausedUntil");
  return in.finish(std::move(notify));
}

Decoded<UserPrefs::Room> readRoom(const strict::Json& value) {
  strict::ObjectReader in(value, "room");
  UserPrefs::Room room;
  room.notify = in.optString("notify").value_or("default");
  room.pinned = in.optBool("pinned");
  room.folder = in.optString("folder");
  room.order = in.optInt64("order");
  room.hidden = in.optUInt64("hidden");
  return in.finish(std::move(room));
}

Decoded<UserPrefs::Folder> readFolder(const strict::Json& value) {
  strict::ObjectReader in(value, "folder");
  UserPrefs::Folder folder;
  folder.id = in.string("id");
  folder.name = in.string("name");
  return in.finish(std::move(folder));
}

Decoded<UserPrefs> readPrefs(const strict::Json& value) {
  strict::ObjectReader in(value, "preferences");
  UserPrefs prefs;
  // Absent and failed both arrive here as an empty optional and get the defaults; only `finish`
  // tells them apart.
  prefs.notify = in.optObject<UserPrefs::Notify>("notify", readNotify).value_or(UserPrefs::Notify{});
  if (const strict::Json* rooms = in.find("rooms")) {
    if (!rooms->is_object()) {
      in.fail("rooms", "is not an object");
    } else {
      for (const auto& [roomId, entry] : rooms->items()) {
        Decoded<UserPrefs::Room> room = readRoom(entry);
        if (!room) {
          in.fail("rooms", "entry \"" + roomId + "\": " + room.error().message);
          // The reader keeps only the first failure, so reading further entries would gain
          // nothing.
          break;
        }
        prefs.rooms.emplace(roomId, std::move(*room));
      }
    }
  }
  prefs.folders = in.optObjectList<UserPrefs::Folder>("folders", readFolder).value_or(std::vector<UserPrefs::Folder>{});
  return in.finish(std::move(prefs));
}

strict::OrderedJson writeNotify(const UserPrefs::Notify& notify) {
  strict::OrderedJson out = strict::OrderedJson::object();
  out["level"] = notify.level;
  out["preview"] = notify.preview;
  if (notify.quiet) {
    out["quiet"] =
        strict::OrderedJson{{"from", notify.quiet->from}, {"to", notify.quiet->to}, {"tz", notify.quiet->tz}};
  } else {
    out["quiet"] = nullptr;
  }
  if (notify.pausedUntil) {
    out["pausedUntil"] = *notify.pausedUntil;
  } else {
    out["pausedUntil"] = nullptr;
  }
  return out;
}

// Unlike in the notify record, unset fields are left out altogether. A `pinned` of false is still
// written, since only the optional's presence is tested.
strict::OrderedJson writeRoom(const UserPrefs::Room& room) {
  strict::OrderedJson out = strict::OrderedJson::object();
  out["notify"] = room.notify;
  if (room.pinned) out["pinned"] = *room.pinned;
  if (room.folder) out["folder"] = *room.folder;
  if (room.order) out["order"] = *room.order;
  if (room.hidden) out["hidden"] = *room.hidden;
  return out;
}

}  // namespace

std::string UserPrefs::json() const {
  strict::OrderedJson out = strict::OrderedJson::object();
  out["notify"] = writeNotify(notify);
  strict::OrderedJson roomsOut = strict::OrderedJson::object();
  for (const auto& [roomId, room] : rooms) roomsOut[roomId] = writeRoom(room);
  out["rooms"] = std::move(roomsOut);
  strict::OrderedJson foldersOut = strict::OrderedJson::array();
  for (const Folder& folder : folders)
    foldersOut.push_back(strict::OrderedJson{{"id", folder.id}, {"name", folder.name}});
  out["folders"] = std::move(foldersOut);
  return strict::dump(out);
}

// Presence alone counts for `folder`, `order` and `hidden`, so an order of 0 is a setting, while
// `pinned` has to be true: a stored false equals the default.
bool UserPrefs::Room::hasSettings() const {
  return notify != "default" || pinned.value_or(false) || folder || order || hidden;
}

void UserPrefs::Room::pin(bool on) {
  pinned = on ? std::optional<bool>(true) : std::nullopt;
  // Cleared when unpinning too, so a room without other settings is left with none and
  // `dropDefaultRooms` can remove it.
  order.reset();
}

void UserPrefs::Room::setNotify(std::string level) { notify = std::move(level); }

void UserPrefs::Room::setFolder(std::optional<std::string> folderId) {
  folder = std::move(folderId);
  order.reset();
}

void UserPrefs::Room::setHidden(std::uint64_t lastSeq) { hidden = lastSeq; }

void UserPrefs::setPausedUntil(std::optional<Instant> until) {
  notify.pausedUntil = until ? std::optional(formatFractionalISO(*until)) : std::nullopt;
}

void UserPrefs::dropDefaultRooms() {
  std::erase_if(rooms, [](const auto& entry) { return !entry.second.hasSettings(); });
}

bool UserPrefs::isPaused(Instant now) const {
  if (!notify.pausedUntil) return false;
  // `setPausedUntil` writes a fraction, so that form is tried first. The end itself is outside the
  // pause: with `now` equal to it the answer is false.
  auto until = parseInternetDateTime(*notify.pausedUntil, Fraction::required);
  if (!until) until = parseInternetDateTime(*notify.pausedUntil, Fraction::forbidden);
  return until && *until > now;
}

Decoded<UserPrefs> decodeUserPrefs(std::string_view text) { return strict::decodeText<UserPrefs>(text, readPrefs); }

}  // namespace corvane::app::model
