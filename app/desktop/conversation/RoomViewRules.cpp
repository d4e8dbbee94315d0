#include "app/desktop/conversation/RoomViewRules.h"

#include <algorithm>

namespace corvane::app::desktop {

std::optional<std::uint64_t> firstUnreadMark(const model::RoomSummary* room) {
  if (room == nullptr || !room->readSeq || *room->readSeq >= room->lastSeq) return std::nullopt;
  return room->readSeq;
}

namespace {

bool lineNamesAnyOf(const model::Line& line, const std::set<std::string>& users) {
  if (users.contains(line.user)) return true;
  return std::any_of(line.reactions.begin(), line.reactions.end(), [&users](const auto& reaction) {
    return std::any_of(reaction.second.begin(), reaction.second.end(),
                       [&users](const std::string& user) { return users.contains(user); });
  });
}

bool linesNameAnyOf(const std::vector<model::Line>& lines, const std::set<std::string>& users) {
  return std::any_of(lines.begin(), lines.end(),
                     [&users](const model::Line& line) { return lineNamesAnyOf(line, users); });
}

}  // namespace

bool showsAnyOf(const ConversationPeople& shown, const std::set<std::string>& users) {
  if (users.empty()) return false;
  if (users.contains(shown.me) || (shown.partner && users.contains(*shown.partner))) return true;
  if (shown.members != nullptr &&
      std::any_of(shown.members->begin(), shown.members->end(),
                  [&users](const model::RoomMember& member) { return users.contains(member.userId); })) {
    return true;
  }
  return (shown.log != nullptr && linesNameAnyOf(shown.log->lines(), users)) ||
         (shown.outbox != nullptr && linesNameAnyOf(*shown.outbox, users));
}

LastLineChange LastLineWatch::update(const model::Line* lastLine, bool atBottom, const std::string& me) {
  std::optional<std::string> last;
  if (lastLine != nullptr) last = lastLine->id();
  if (!seen_) {
    seen_ = true;
    last_ = std::move(last);
    return {};
  }
  if (last == last_) return {};
  last_ = std::move(last);
  LastLineChange change;
  change.markRead = true;
  change.scrollToEnd = atBottom || (lastLine != nullptr && lastLine->user == me);
  return change;
}

std::uint64_t newestSeq(const model::RoomLog* log) { return log != nullptr ? log->newestSeq() : 0; }

bool NewestSeqWatch::update(std::uint64_t newest) {
  const bool rose = seen_ && newest > *seen_;
  if (!seen_ || rose) seen_ = newest;
  return rose;
}

}  // namespace corvane::app::desktop
