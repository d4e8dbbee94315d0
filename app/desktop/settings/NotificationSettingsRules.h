#pragma once
// What the notification settings page decides: the level options, whether the pause section shows
// an end, the end each pause button sets, and the quiet-hours value and footer. Times of day are
// in the zone the page is given (the system's).
#include <optional>
#include <span>
#include <string_view>

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include "app/model/values/IsoDate.h"
#include "app/model/values/QuietTime.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

struct LevelOption {
  const char* label;
  const char* level;
};
// "Every message", "Direct messages and mentions", "Nothing", in that order.
std::span<const LevelOption> notifyLevelOptions();
// The option showing the stored level; none for a level none of them has.
std::optional<int> levelOptionIndex(std::string_view level);

// The pause end the section shows: set, readable and later than now; otherwise the buttons show.
std::optional<model::Instant> shownPauseEnd(const model::UserPrefs& prefs, model::Instant now);

enum class PauseChoice { hour, tomorrowMorning, week };
model::Instant pauseEnd(PauseChoice choice, model::Instant now, const QTimeZone& zone);
// The first 08:00 in `zone` strictly after `now`.
model::Instant nextMorning(model::Instant now, const QTimeZone& zone);

// What a fresh page's pickers show.
inline constexpr model::ClockTime kQuietFromDefault{22, 0};
inline constexpr model::ClockTime kQuietToDefault{7, 0};

// The locale's short time format without its seconds (and the separator before them): the pickers
// choose hours and minutes only.
QString minuteTimeFormat(const QString& shortFormat);

// The zone's identifier, "UTC" when it has none.
QByteArray zoneIdentifier(const QTimeZone& zone);
model::UserPrefs::Quiet quietValue(model::ClockTime from, model::ClockTime to, const QTimeZone& zone);
// "No notifications between these times, in your time zone (<zone>)."
QString quietFooter(const QTimeZone& zone);

}  // namespace corvane::app::desktop
