#pragma once
// What one row of the room list shows, decided from the room and what the model knows of it: the
// title and its state icons, the time, the one-line preview and the slot at its end.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/model/values/Line.h"
#include "app/model/values/RoomLoad.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

inline constexpr std::string_view kLoadingRoomTitle = "Loading\u2026";
inline constexpr std::string_view kRoomLoadFailedTip =
    "This chat couldn't be loaded. It tries again when the connection comes back.";
// A room whose history load failed more often than this shows the failure marker.
inline constexpr std::int64_t kFailedLoadsBeforeMarker = 4;

// The slot at the end of the preview line: the failure marker wins over the unread dot.
enum class RowMarker { none, loadFailed, unreadDot };

struct RoomRowDisplay {
  std::string title;
  bool loading = false;
  bool unread = false;
  bool pinned = false;
  bool muted = false;
  bool flagged = false;
  std::optional<model::Instant> time;  // the last message's time
  std::string preview;                 // one line: cut at its first line break, marked with "…"
  RowMarker marker = RowMarker::none;

  bool operator==(const RoomRowDisplay&) const = default;
};

// What the row reads of the model, looked up for one room.
struct RoomRowSources {
  const model::RoomLog* log = nullptr;
  const model::RoomLoad* load = nullptr;
  const model::UserPrefs::Room* prefs = nullptr;
  bool flagged = false;  // any follow-up flag names the room
  std::string roomTitle;
  std::string myUserId;  // empty without a session
  std::function<std::string(const std::string&)> mentionHandle;
  // A direct message's partner and assistant as the model finds them; none for other rooms.
  std::optional<std::string> dmPartner;
  std::optional<std::string> aiMember;
};

RoomRowDisplay roomRowDisplay(const model::RoomSummary& room, const RoomRowSources& sources);

// Whom a row shows something of; a change to anyone else leaves the row as it is.
struct RoomRowPeople {
  std::optional<std::string> partner{};    // a direct message's: named in the title, its photo and presence
  std::optional<std::string> assistant{};  // a direct message's: named in the title, its photo
  std::optional<std::string> sender{};     // the other person a group's preview names

  bool namesAnyOf(const std::set<std::string>& users) const;
  bool showsPresenceOfAnyOf(const std::set<std::string>& users) const;
  bool operator==(const RoomRowPeople&) const = default;
};

RoomRowPeople roomRowPeople(const model::RoomSummary& room, const RoomRowSources& sources);

// The preview of the last message, whole: the greeting without one, else the sender's prefix and
// "GIF", the photos or the first file's name, or the text.
std::string roomPreview(const model::RoomSummary& room, const std::optional<model::Line>& last,
                        const RoomRowSources& sources);

// The text up to its first line break, followed by "…" when something was cut.
std::string firstPreviewLine(std::string_view text);

}  // namespace corvane::app::desktop
