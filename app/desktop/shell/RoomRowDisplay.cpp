/*
 * Turns a room's summary and the sources looked up for it into plain data: what its row shows, and
 * which people it shows something of. The preview is composed whole by roomPreview, then cut to
 * one line by firstPreviewLine. roomRowPeople reads the same last message as the preview, so its
 * answer has to follow the same rules about when a sender is named.
 */
#include "app/desktop/shell/RoomRowDisplay.h"

#include <algorithm>

#include "app/desktop/shell/UnreadRooms.h"

namespace corvane::app::desktop {
namespace {

bool isImageFile(const model::FileRef& file) { return file.type.starts_with("image/"); }

// An absent user matches nothing, whatever the set holds.
bool isOneOf(const std::optional<std::string>& user, const std::set<std::string>& users) {
  return user && users.contains(*user);
}

}  // namespace

std::string firstPreviewLine(std::string_view text) {
  std::size_t cut = text.find_first_of("\r\n");
  // U+2028 and U+2029 break lines too.
  for (const std::string_view separator : {std::string_view("\u2028"), std::string_view("\u2029")}) {
    // npos is the largest size_t, so the minimum keeps the earliest break found. In "a", U+2028,
    // "b\nc" the newline is at byte 5 and U+2028 at 1, which gives "a…".
    cut = std::min(cut, text.find(separator));
  }
  if (cut == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, cut)).append("\u2026");
}

std::string roomPreview(const model::RoomSummary& room, const std::optional<model::Line>& last,
                        const RoomRowSources& sources) {
  const bool direct = room.type == model::RoomType::dm;
  // A last line without a payload previews like an empty room, though roomRowDisplay still takes
  // its time.
  if (!last || !last->payload) return direct ? "Say hello" : "No messages yet";
  const model::Payload& payload = *last->payload;
  std::string sender;
  if (last->user == sources.myUserId) {
    sender = "You";
  } else if (!direct) {
    // Without a handle lookup the raw user id stands in. In a direct message the other side gets
    // no prefix.
    sender = sources.mentionHandle ? sources.mentionHandle(last->user) : last->user;
  }
  const std::string prefix = sender.empty() ? std::string() : sender + ": ";
  if (payload.gif) return prefix + "GIF";
  // Text wins over attached files: they are described only when there is none.
  const bool noText = !payload.text || payload.text->empty();
  if (payload.files && !payload.files->empty() && noText) {
    const auto& files = *payload.files;
    if (std::all_of(files.begin(), files.end(), isImageFile)) {
      return files.size() == 1 ? prefix + "Photo" : prefix + std::to_string(files.size()) + " photos";
    }
    // One file that is no image is enough to show the first file's name, even if that first file
    // is a photo.
    return prefix + files.front().name;
  }
  return prefix + payload.text.value_or(std::string());
}

RoomRowDisplay roomRowDisplay(const model::RoomSummary& room, const RoomRowSources& sources) {
  RoomRowDisplay display;
  const std::optional<model::Line> last = sources.log ? sources.log->lastMessage() : std::nullopt;
  const bool nameKnown = sources.log && sources.log->name();
  const bool loadRunning = sources.load && (sources.load->status == model::RoomLoad::Status::queued ||
                                            sources.load->status == model::RoomLoad::Status::loading);
  // A queued or running load replaces the title only while the log has no name; direct messages
  // keep theirs.
  display.loading = !nameKnown && room.type != model::RoomType::dm && loadRunning;
  // With a limit of 4 the marker comes at the fifth attempt, and goes while a new load is queued
  // or running.
  const bool loadFailed = sources.load && sources.load->status == model::RoomLoad::Status::failed &&
                          sources.load->attempts > kFailedLoadsBeforeMarker;
  display.unread = model::isUnread(room);
  display.title = display.loading ? std::string(kLoadingRoomTitle) : sources.roomTitle;
  display.pinned = sources.prefs && sources.prefs->pinned.value_or(false);
  display.muted = (sources.prefs ? sources.prefs->notify : std::string("default")) == "off";
  display.flagged = sources.flagged;
  if (last) display.time = last->at;
  display.preview = firstPreviewLine(roomPreview(room, last, sources));
  // A failed load hides the dot but leaves `unread` set, so the row keeps its heavier fonts.
  display.marker = loadFailed ? RowMarker::loadFailed : display.unread ? RowMarker::unreadDot : RowMarker::none;
  return display;
}

bool RoomRowPeople::namesAnyOf(const std::set<std::string>& users) const {
  return isOneOf(partner, users) || isOneOf(assistant, users) || isOneOf(sender, users);
}

bool RoomRowPeople::showsPresenceOfAnyOf(const std::set<std::string>& users) const { return isOneOf(partner, users); }

RoomRowPeople roomRowPeople(const model::RoomSummary& room, const RoomRowSources& sources) {
  RoomRowPeople people;
  if (room.type == model::RoomType::dm) {
    people.partner = sources.dmPartner;
    people.assistant = sources.aiMember;
    return people;
  }
  // The preview's prefix: "You" for the user's own line, the sender's handle for anyone else's.
  const std::optional<model::Line> last = sources.log ? sources.log->lastMessage() : std::nullopt;
  // Matches the prefix in roomPreview: no payload or the user's own line names nobody else.
  if (last && last->payload && last->user != sources.myUserId) people.sender = last->user;
  return people;
}

}  // namespace corvane::app::desktop
