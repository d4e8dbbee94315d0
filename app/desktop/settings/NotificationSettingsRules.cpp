/*
 * Holds the page's decisions as functions of their arguments, with no widgets and no reading of
 * the clock: the caller passes in the time and the zone. Stored levels are matched to options,
 * pause choices become instants, and picker times become the value that is saved. An invalid zone
 * is treated as UTC both in finding the morning and in naming the zone.
 */
#include "app/desktop/settings/NotificationSettingsRules.h"

#include <chrono>

#include <QDateTime>

#include "app/desktop/settings/SettingsDates.h"

namespace corvane::app::desktop {
namespace {

// The order matters: levelOptionIndex returns a position in this table, and the page fills its box
// in the same order.
constexpr LevelOption kLevelOptions[] = {
    {"Every message", "all"},
    {"Direct messages and mentions", "mentions"},
    {"Nothing", "off"},
};

qint64 millisOf(model::Instant instant) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

model::Instant instantOf(const QDateTime& date) {
  return model::Instant(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

}  // namespace

std::span<const LevelOption> notifyLevelOptions() { return kLevelOptions; }

std::optional<int> levelOptionIndex(std::string_view level) {
  for (std::size_t i = 0; i < std::size(kLevelOptions); ++i) {
    if (level == kLevelOptions[i].level) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<model::Instant> shownPauseEnd(const model::UserPrefs& prefs, model::Instant now) {
  if (!prefs.isPaused(now) || !prefs.notify.pausedUntil) return std::nullopt;
  return readServiceTime(*prefs.notify.pausedUntil);
}

// At 01:00 this gives 08:00 the same day; at exactly 08:00 it gives the next day, since an equal
// time does not count.
model::Instant nextMorning(model::Instant now, const QTimeZone& zone) {
  const QTimeZone at = zone.isValid() ? zone : QTimeZone::utc();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(millisOf(now), at);
  // A day's 08:00 that the zone skips comes out later that morning; three days cover any zone.
  for (int day = 0; day < 3; ++day) {
    const QDateTime morning(local.date().addDays(day), QTime(8, 0), at);
    if (morning.isValid() && morning.toMSecsSinceEpoch() > millisOf(now)) return instantOf(morning);
  }
  return now;
}

model::Instant pauseEnd(PauseChoice choice, model::Instant now, const QTimeZone& zone) {
  switch (choice) {
    case PauseChoice::hour: return now + std::chrono::seconds(3600);
    case PauseChoice::tomorrowMorning: return nextMorning(now, zone);
    // 604800 seconds are seven days of 24 hours, so across a daylight saving change the local time
    // of the end shifts: 18:00 becomes 19:00 when clocks go forward.
    case PauseChoice::week: return now + std::chrono::seconds(604800);
  }
  return now;
}

QByteArray zoneIdentifier(const QTimeZone& zone) {
  const QByteArray id = zone.isValid() ? zone.id() : QByteArray();
  return id.isEmpty() ? QByteArray("UTC") : id;
}

model::UserPrefs::Quiet quietValue(model::ClockTime from, model::ClockTime to, const QTimeZone& zone) {
  return {model::writeQuietTime(from), model::writeQuietTime(to), zoneIdentifier(zone).toStdString()};
}

QString quietFooter(const QTimeZone& zone) {
  return QStringLiteral("No notifications between these times, in your time zone (%1).")
      .arg(QString::fromUtf8(zoneIdentifier(zone)));
}

// For "h:mm:ss AP", the second colon waits in `pending` and is dropped at the first s; the space
// then waits until A arrives, giving "h:mm AP". Quoted letters are copied as text, so an s inside
// quotes is not taken for seconds.
QString minuteTimeFormat(const QString& shortFormat) {
  QString format;
  QString pending;  // literal text since the last field, kept unless seconds follow it
  bool quoted = false;
  for (qsizetype at = 0; at < shortFormat.size(); ++at) {
    const QChar c = shortFormat[at];
    if (c == u'\'') quoted = !quoted;
    if (quoted || c == u'\'' || !c.isLetter()) {
      pending += c;
      continue;
    }
    if (c == u's' || c == u'z') {
      pending.clear();  // the separator before the seconds goes with them
      continue;
    }
    format += pending;
    pending.clear();
    format += c;
  }
  format += pending;
  return format;
}

}  // namespace corvane::app::desktop
