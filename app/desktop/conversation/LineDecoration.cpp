#include "app/desktop/conversation/LineDecoration.h"

#include <array>
#include <chrono>
#include <optional>

namespace corvane::app::desktop {

QDateTime dateTimeIn(model::Instant instant, const QTimeZone& zone) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), zone);
}

bool sameCalendarDay(model::Instant a, model::Instant b, const QTimeZone& zone) {
  return dateTimeIn(a, zone).date() == dateTimeIn(b, zone).date();
}

namespace {

// The instant's calendar day in the zone, as a Julian day number.
qint64 calendarDay(model::Instant at, const QTimeZone& zone) { return dateTimeIn(at, zone).date().toJulianDay(); }

// `later` begins a new group after `earlier`: another sender, a gap over 300 s, or another day (the
// day is asked for last, only when the rest keep the group). A gap of exactly 300 s, or a negative
// one from times out of order, stays in the group.
template <typename SameDay>
bool breaksGroup(const model::Line& earlier, const model::Line& later, SameDay&& sameDay) {
  return earlier.user != later.user || later.at - earlier.at > kGroupGap || !sameDay();
}

// The decoration of `line` between its neighbours (none at an end); `dayOf(-1)`, `dayOf(0)` and
// `dayOf(1)` give the calendar days of the previous line, the line and the next.
template <typename DayOf>
LineDecoration decorate(const model::Line* previous, const model::Line& line, const model::Line* next,
                        const DecorationInputs& inputs, DayOf&& dayOf) {
  LineDecoration decoration;
  decoration.showsDay = previous == nullptr || dayOf(-1) != dayOf(0);
  // A new day starts a group: the day was compared just above.
  decoration.startsGroup = previous == nullptr || breaksGroup(*previous, line, [&] { return !decoration.showsDay; });
  decoration.endsGroup = next == nullptr || breaksGroup(line, *next, [&] { return dayOf(0) == dayOf(1); });
  if (inputs.firstUnread) {
    const std::uint64_t mark = *inputs.firstUnread;
    decoration.showsNewDivider = !line.pending && mark < line.seq &&
                                 (previous == nullptr || previous->seq <= mark || previous->pending) &&
                                 line.user != inputs.me;
  }
  decoration.system = line.payload.has_value() && line.payload->kind == model::MessageKind::system;
  return decoration;
}

}  // namespace

LineDecoration decorateLine(const model::Line* previous, const model::Line& line, const model::Line* next,
                            const DecorationInputs& inputs) {
  // The days of the line and its two neighbours, each looked up at most once.
  std::array<const model::Line*, 3> lines{previous, &line, next};
  std::array<std::optional<qint64>, 3> days;
  return decorate(previous, line, next, inputs, [&](int position) {
    std::optional<qint64>& day = days[static_cast<std::size_t>(position + 1)];
    if (!day) day = calendarDay(lines[static_cast<std::size_t>(position + 1)]->at, inputs.zone);
    return *day;
  });
}

LineDecoration decorateLine(std::span<const model::Line> lines, std::size_t index, const DecorationInputs& inputs) {
  const model::Line* previous = index >= 1 ? &lines[index - 1] : inputs.before;
  const model::Line* next = index + 1 < lines.size() ? &lines[index + 1] : nullptr;
  return decorateLine(previous, lines[index], next, inputs);
}

std::vector<LineDecoration> decorateLines(std::span<const model::Line* const> lines, const DecorationInputs& inputs) {
  std::vector<qint64> days;
  days.reserve(lines.size());
  for (const model::Line* line : lines) days.push_back(calendarDay(line->at, inputs.zone));
  const std::optional<qint64> beforeDay =
      inputs.before ? std::optional<qint64>(calendarDay(inputs.before->at, inputs.zone)) : std::nullopt;
  std::vector<LineDecoration> decorations;
  decorations.reserve(lines.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const model::Line* previous = index >= 1 ? lines[index - 1] : inputs.before;
    const model::Line* next = index + 1 < lines.size() ? lines[index + 1] : nullptr;
    decorations.push_back(decorate(previous, *lines[index], next, inputs, [&](int position) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(index) + position;
      return at < 0 ? *beforeDay : days[static_cast<std::size_t>(at)];
    }));
  }
  return decorations;
}

std::vector<LineDecoration> decorateLines(std::span<const model::Line> lines, const DecorationInputs& inputs) {
  std::vector<const model::Line*> pointers;
  pointers.reserve(lines.size());
  for (const model::Line& line : lines) pointers.push_back(&line);
  return decorateLines(std::span<const model::Line* const>(pointers), inputs);
}

std::string rowIdentity(const model::Line& line) { return line.msgId.empty() ? line.id() : line.msgId; }

}  // namespace corvane::app::desktop
