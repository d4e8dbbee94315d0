#pragma once
// The user's own preferences as exchanged with "/me/prefs": notification settings, per-room
// settings and room folders.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"
#include "app/model/values/IsoDate.h"

namespace corvane::app::model {

struct UserPrefs {
  // Quiet hours; all three fields are required.
  struct Quiet {
    std::string from;  // "HH:mm", 24-hour, local to tz
    std::string to;
    std::string tz;  // a time zone identifier
    bool operator==(const Quiet&) const = default;
  };
  struct Notify {
    std::string level = "all";
    bool preview = true;
    std::optional<Quiet> quiet{};              // written as null when absent
    std::optional<std::string> pausedUntil{};  // written as null when absent
    bool operator==(const Notify&) const = default;
  };
  struct Room {
    std::string notify = "default";  // "default" follows the global level
    std::optional<bool> pinned{};
    std::optional<std::string> folder{};
    std::optional<std::int64_t> order{};
    std::optional<std::uint64_t> hidden{};  // the room's last seq when the user hid it
    bool operator==(const Room&) const = default;

    // True when the entry differs from a room without an entry: only such entries are kept.
    bool hasSettings() const;
    // The changes the screens make. Pinning and filing drop a manual order; unpinning leaves no
    // pinned mark at all (never false).
    void pin(bool on);
    void setNotify(std::string level);
    void setFolder(std::optional<std::string> folderId);
    void setHidden(std::uint64_t lastSeq);
  };
  struct Folder {
    std::string id;
    std::string name;
    bool operator==(const Folder&) const = default;
  };

  Notify notify;
  std::map<std::string, Room> rooms;  // by room id; a room without an entry has all defaults
  std::vector<Folder> folders;        // in display order

  bool operator==(const UserPrefs&) const = default;

  std::string json() const;

  // The pause end written with milliseconds in UTC, or no pause.
  void setPausedUntil(std::optional<Instant> until);
  // Drops the room entries without settings, so a saved document never carries default entries.
  void dropDefaultRooms();

  // True when a pause end is set, reads as a date-time (with a fraction, else without) and is
  // later than `now`. An unreadable end is no error: it counts as not paused.
  bool isPaused(Instant now) const;
};

// Missing or null keys take their defaults; a value of the wrong type fails the whole record.
Decoded<UserPrefs> decodeUserPrefs(std::string_view text);

}  // namespace corvane::app::model
