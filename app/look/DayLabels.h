#pragma once
// The date texts of the lists: a day divider's label, a room's short last-activity time and the
// short time of day a message shows.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "app/look/DateFormats.h"

namespace corvane::app::look {

// The clock, time zone and locale a date text is made for.
struct DateContext {
  QDateTime now;
  QTimeZone zone;
  QLocale locale;

  // Now, in the system's time zone and locale.
  static DateContext system();
};

// "Today", "Yesterday" (calendar dates in the zone), the weekday within six days, the weekday,
// month and day within the year, else month, day and year, in the locale's own order. The formats
// are taken from `formats` and kept there; without it they are made for this one text.
QString dayLabel(const QDateTime& date, const DateContext& context, DateFormats& formats);
QString dayLabel(const QDateTime& date, const DateContext& context = DateContext::system());

// "now" under a minute (a future date too), whole minutes and "m" under an hour, the short time
// today, the abbreviated weekday within six days, else the abbreviated month and day. Formats as
// for dayLabel.
QString shortTime(const QDateTime& date, const DateContext& context, DateFormats& formats);
QString shortTime(const QDateTime& date, const DateContext& context = DateContext::system());

// The locale's short time format (Qt's syntax) without seconds: "HH:mm" where the locale's own
// short format is "HH:mm:ss", as the C locale's is. Seconds go with the separator before them.
QString shortTimePattern(const QLocale& locale);
// A Qt time format without its seconds and their fractions; quoted text stays.
QString timeFormatWithoutSeconds(const QString& format);
// The time of day in that pattern.
QString shortTimeOfDay(const QTime& time, const QLocale& locale);

// The locale's date pattern (ICU syntax) for a skeleton such as "MMMd" (made afresh; DateFormats
// keeps them).
QString datePatternForSkeleton(const QLocale& locale, const QString& skeleton);

}  // namespace corvane::app::look
