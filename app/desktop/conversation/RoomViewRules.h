#pragma once
// The conversation view's decisions that need no widget: where the "New messages" divider is
// anchored, what a change of the last shown line does, and which people's changes it shows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/values/Line.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

// The read mark when the view opens: the room's readSeq when it is below lastSeq, else none.
std::optional<std::uint64_t> firstUnreadMark(const model::RoomSummary* room);

struct LastLineChange {
  bool scrollToEnd = false;
  bool markRead = false;
};

// Watches the identity of the last shown line. The first look only remembers it; each later
// change marks the room read, and scrolls to the end when the view is at the end or the line is
// the user's own.
class LastLineWatch {
 public:
  // `last`: the last shown line; none when none is shown.
  LastLineChange update(const model::Line* last, bool atBottom, const std::string& me);

 private:
  bool seen_ = false;
  std::optional<std::string> last_;
};

// What a conversation shows of people: its lines' senders and reactors (a quote or a thread names
// lines of the same log), its pending lines', its members (a mention is marked by a member's
// handle, made from the name), its direct message partner (the welcome card's title) and the user.
struct ConversationPeople {
  const model::RoomLog* log = nullptr;
  const std::vector<model::Line>* outbox = nullptr;
  const std::vector<model::RoomMember>* members = nullptr;
  std::optional<std::string> partner;
  std::string me;
};

// True when a change of one of `users` can change what the conversation shows.
bool showsAnyOf(const ConversationPeople& shown, const std::set<std::string>& users);

// The highest seq the log has taken in, control messages included; 0 without a log.
std::uint64_t newestSeq(const model::RoomLog* log);

// Watches the log's newest seq. The first look only remembers it; a later rise is something that
// arrived while the view is open, to be marked read even when no shown line changed: a reaction, a
// thread reply, a room-state change, or the first load of a room whose records show no line yet.
class NewestSeqWatch {
 public:
  bool update(std::uint64_t newest);

 private:
  std::optional<std::uint64_t> seen_;
};

}  // namespace corvane::app::desktop
