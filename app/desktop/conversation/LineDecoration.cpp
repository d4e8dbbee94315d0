#include "app/desktop/conversation/LineDecoration.h"

#include <chrono>

namespace corvane::app::desktop {

QDateTime dateTimeIn(model::Instant instant, const QTimeZone& zone) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), zone);
}

bool sameCalendarDay(model::Instant a, model::Instant b, const QTimeZone& zone) {
  return dateTimeIn(a, zone).date() == dateTimeIn(b, zone).date();
}

namespace {

// `later` begins a new group after `earlier`: another sender, another day, or a gap over 300 s.
// A gap of exactly 300 s, or a negative one from times out of order, stays in the group.
bool breaksGroup(const model::Line& earlier, const model::Line& later, const QTimeZone& zone) {
  return earlier.user != later.user || !sameCalendarDay(earlier.at, later.at, zone) ||
         later.at - earlier.at > kGroupGap;
}

}  // namespace

LineDecoration decorateLine(std::span<const model::Line> lines, std::size_t index, const DecorationInputs& inputs) {
  const model::Line& line = lines[index];
  const model::Line* previous = index >= 1 ? &lines[index - 1] : inputs.before;
  const model::Line* next = index + 1 < lines.size() ? &lines[index + 1] : nullptr;

  LineDecoration decoration;
  decoration.showsDay = previous == nullptr || !sameCalendarDay(previous->at, line.at, inputs.zone);
  decoration.startsGroup = previous == nullptr || breaksGroup(*previous, line, inputs.zone);
  decoration.endsGroup = next == nullptr || breaksGroup(line, *next, inputs.zone);
  if (inputs.firstUnread) {
    const std::uint64_t mark = *inputs.firstUnread;
    decoration.showsNewDivider = !line.pending && mark < line.seq &&
                                 (previous == nullptr || previous->seq <= mark || previous->pending) &&
                                 line.user != inputs.me;
  }
  decoration.system = line.payload.has_value() && line.payload->kind == model::MessageKind::system;
  return decoration;
}

std::string rowIdentity(const model::Line& line) { return line.msgId.empty() ? line.id() : line.msgId; }

}  // namespace corvane::app::desktop
