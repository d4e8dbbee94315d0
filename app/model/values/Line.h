#pragma once
// A display line: one message of a room as the conversation screen shows it.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/model/values/IsoDate.h"
#include "app/model/values/Payload.h"
#include "app/model/values/PayloadBox.h"

namespace corvane::app::model {

// The seq of a line that stands for a queued message: after every numbered line.
inline constexpr std::uint64_t kPendingSeq = std::numeric_limits<std::uint64_t>::max();

struct Line {
  std::uint64_t seq = 0;
  std::string msgId{};  // may be empty
  std::string user{};   // the person who sent it
  Instant at{};
  PayloadBox payload{};  // absent: unreadable here, or its JSON did not decode
  bool edited = false;
  bool deleted = false;
  std::map<std::string, std::set<std::string>> reactions{};  // emoji -> user ids; never an empty set
  bool pending = false;
  // A pending line whose outbox has not moved for the sending bound: shown as not sent, with "Try
  // again"; the core still holds the message and sends it when it can.
  bool notSent = false;

  bool operator==(const Line&) const = default;

  // "out-" and msgId for a pending line; else msgId when not empty; else "seq-" and seq.
  std::string id() const;
};

// The line of one message from the core. `now` stands in for a sending time that is not an
// internet date-time with fractional seconds and a zone.
Line lineFromMessage(const bridge::ChatMessage& message, Instant now);

// The pending line of a message still in this device's outbox, sent by `user`; its payload read
// from the queued JSON (a message queued before this run).
Line pendingLine(const bridge::QueuedMessage& queued, std::string_view user);
// The same for a message just queued here: the payload is the one written for the core, kept as
// it is instead of read back from its JSON.
Line pendingLine(const bridge::QueuedMessage& queued, std::string_view user, Payload payload);
// The line a pending line becomes once the service numbered its message `seq`: the same message,
// sender, time and payload, no longer pending.
Line sentLine(Line pending, std::uint64_t seq);

// Applies an edit, deletion or reaction that this device just queued, as `user`, to the first line
// whose msgId is the payload's target. Edits and deletions only touch the user's own lines; an
// empty or absent target, and an edit of a deleted line, change nothing.
void applyEdit(std::vector<Line>& lines, const Payload& payload, std::string_view user);

namespace lines {
// The edit and deletion rules on one found line, shared by the log's merge and applyEdit.
void setEditedText(Line& line, const std::optional<std::string>& text);
void markDeleted(Line& line);
// Adds or removes `user` under `emoji`; an emoji left with no user goes.
void setReaction(Line& line, const std::string& emoji, const std::string& user, bool on);
}  // namespace lines

}  // namespace corvane::app::model
