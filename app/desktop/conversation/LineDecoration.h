#pragma once
// What the message list puts around each line: a day divider, the "New messages" divider, whether
// the line starts or ends a sender's group, and whether it is a centred system notice. Decided from
// the line and its two neighbours only, so one row costs the same in a history of any length.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QDateTime>
#include <QTimeZone>

#include "app/model/values/Line.h"

namespace corvane::app::desktop {

// Lines further apart than this start a new group.
inline constexpr std::chrono::seconds kGroupGap{300};

struct LineDecoration {
  bool showsDay = false;
  bool showsNewDivider = false;
  bool startsGroup = false;
  bool endsGroup = false;
  bool system = false;  // drawn as a SystemLine, not a message row

  bool operator==(const LineDecoration&) const = default;
};

struct DecorationInputs {
  // The line drawn directly above the list by another list (a thread's root above its replies).
  const model::Line* before = nullptr;
  // The read mark when the conversation opened: lines with a greater seq are new.
  std::optional<std::uint64_t> firstUnread;
  std::string me;  // the signed-in user's id; empty without a session
  QTimeZone zone = QTimeZone::systemTimeZone();
};

// The decoration of `line` between the lines drawn above and below it (none at an end).
LineDecoration decorateLine(const model::Line* previous, const model::Line& line, const model::Line* next,
                            const DecorationInputs& inputs);
// The decoration of lines[index]; index must be inside `lines`.
LineDecoration decorateLine(std::span<const model::Line> lines, std::size_t index, const DecorationInputs& inputs);
// The decoration of every line, as decorateLine gives it, with each line's calendar day worked out
// once (a day takes a time zone look-up; the lines' neighbours would ask for it three times).
std::vector<LineDecoration> decorateLines(std::span<const model::Line> lines, const DecorationInputs& inputs);
std::vector<LineDecoration> decorateLines(std::span<const model::Line* const> lines, const DecorationInputs& inputs);

// The instant as a date and time in the zone.
QDateTime dateTimeIn(model::Instant instant, const QTimeZone& zone);
// Both instants fall on one calendar day of the zone.
bool sameCalendarDay(model::Instant a, model::Instant b, const QTimeZone& zone);

// The identity of a line's row: its msgId when not empty, else Line::id. A pending line keeps its
// row when the sent line with the same msgId replaces it, and a reply's quote can jump to it.
std::string rowIdentity(const model::Line& line);

}  // namespace corvane::app::desktop
