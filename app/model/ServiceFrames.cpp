// The service's frames that the core hands on unchanged: each goes to the part it changes (the
// link prompt to LinkPrompts). A frame is outside input: anything malformed, or a member of the
// wrong JSON type, changes nothing.
#include <algorithm>

#include "app/async/Run.h"
#include "app/model/AppModel.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

using FrameJson = strict::Json;

std::optional<std::string> frameText(const FrameJson& frame, const char* key) {
  const auto found = frame.find(key);
  if (found == frame.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Presence entries in order; the first entry of a user wins, an entry without both texts is skipped.
std::map<std::string, std::string> presenceFromList(const FrameJson& users) {
  std::map<std::string, std::string> presence;
  for (const FrameJson& entry : users) {
    if (!entry.is_object()) continue;
    const auto user = frameText(entry, "user");
    const auto status = frameText(entry, "status");
    if (user && status) presence.emplace(*user, *status);
  }
  return presence;
}

}  // namespace

void AppModel::handleFrame(const std::string& json) {
  const auto parsed = strict::parse(json);
  if (!parsed || !parsed->is_object()) return;
  const FrameJson& frame = *parsed;
  const auto type = frameText(frame, "type");
  if (!type) return;

  if (*type == "link-request") {
    const auto linkSession = frameText(frame, "session");
    if (linkSession) spawn(ignoringAnswer(linkPrompts_.fetch(*linkSession)));
  } else if (*type == "link-result") {
    const auto status = frameText(frame, "status");
    const auto linkSession = frameText(frame, "session");
    if (status == "approved" || status == "denied") {
      if (linkSession) linkPrompts_.close(*linkSession);
    } else if (status == "cancelled") {
      // Over without an answer (its device asked again, or was linked another way): it can no
      // longer be answered, here or anywhere.
      if (linkSession) linkPrompts_.ended(*linkSession);
    } else if (linkSession && linkPrompts_.changed(*linkSession)) {
      // The prompt changed (its digits arrive this way): the shown one is read again, and a read
      // under way reads again itself.
      spawn(ignoringAnswer(linkPrompts_.fetch(*linkSession)));
    }
  } else if (*type == "presence-list") {
    const auto users = frame.find("users");
    if (users != frame.end() && users->is_array()) presence_.replacePresence(presenceFromList(*users), directory_);
    if (const auto me = frameText(frame, "me")) presence_.myStatus.set(*me);
  } else if (*type == "presence") {
    const auto user = frameText(frame, "user");
    if (!user) return;
    const auto online = frame.find("online");
    const bool isOnline = online != frame.end() && online->is_boolean() && online->get<bool>();
    const std::string status = frameText(frame, "status").value_or(PresenceBoard::defaultStatus);
    presence_.notePresence(*user, isOnline ? std::optional<std::string>(status) : std::nullopt, directory_);
  } else if (*type == "security-alert") {
    notices_.securityAlert.set(SecurityAlert{frameText(frame, "kind").value_or("recovery-key-used"),
                                             frameText(frame, "device"), frameText(frame, "request"),
                                             frameText(frame, "at")});
  } else if (*type == "read") {
    const auto room = frameText(frame, "room");
    const auto seq = frame.find("seq");
    // Only an exact unsigned 64-bit number: a negative, fractional or larger one is not a mark.
    if (!room || seq == frame.end() || !seq->is_number_unsigned()) return;
    const std::uint64_t mark = seq->get<std::uint64_t>();
    const auto& rooms = directory_.rooms.get();
    const auto found = std::find_if(rooms.begin(), rooms.end(),
                                    [&room](const RoomSummary& summary) { return summary.roomId == *room; });
    if (found == rooms.end() || (found->readSeq && *found->readSeq >= mark)) return;
    directory_.editRoom(*room, [mark](RoomSummary& summary) { summary.readSeq = mark; });
  }
}

}  // namespace corvane::app::model
