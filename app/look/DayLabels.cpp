#include "app/look/DayLabels.h"

#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::app::look {

namespace {

// Six days: within this, a date is named by its weekday.
constexpr qint64 kWeekdaySeconds = 518400;

icu::UnicodeString icuText(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString qtText(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale& locale) { return icu::Locale(locale.name().toUtf8().constData()); }

// The date in the zone, formatted with the locale's pattern for the skeleton.
QString formatSkeleton(const QDateTime& date, const DateContext& context, const QString& skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icuLocale(context.locale);
  icu::SimpleDateFormat format(icuText(datePatternForSkeleton(context.locale, skeleton)), locale, status);
  if (U_FAILURE(status)) return {};
  format.adoptTimeZone(icu::TimeZone::createTimeZone(icuText(QString::fromUtf8(context.zone.id()))));
  icu::UnicodeString text;
  format.format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
  return qtText(text);
}

qint64 elapsedSeconds(const QDateTime& date, const DateContext& context) { return date.secsTo(context.now); }

}  // namespace

DateContext DateContext::system() {
  return {QDateTime::currentDateTime(), QTimeZone::systemTimeZone(), QLocale::system()};
}

QString datePatternForSkeleton(const QLocale& locale, const QString& skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
  if (U_FAILURE(status) || !generator) return skeleton;
  const icu::UnicodeString pattern = generator->getBestPattern(icuText(skeleton), status);
  if (U_FAILURE(status)) return skeleton;
  return qtText(pattern);
}

QString dayLabel(const QDateTime& date, const DateContext& context) {
  const QDate day = date.toTimeZone(context.zone).date();
  const QDate today = context.now.toTimeZone(context.zone).date();
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  if (elapsedSeconds(date, context) < kWeekdaySeconds) return formatSkeleton(date, context, QStringLiteral("EEEE"));
  if (day.year() == today.year()) return formatSkeleton(date, context, QStringLiteral("EEEEMMMMd"));
  return formatSkeleton(date, context, QStringLiteral("MMMMdy"));
}

QString shortTime(const QDateTime& date, const DateContext& context) {
  const qint64 elapsed = elapsedSeconds(date, context);
  if (elapsed < 60) return QStringLiteral("now");
  if (elapsed < 3600) return QString::number(elapsed / 60) + u'm';
  const QDateTime local = date.toTimeZone(context.zone);
  if (local.date() == context.now.toTimeZone(context.zone).date()) {
    return context.locale.toString(local.time(), QLocale::ShortFormat);
  }
  if (elapsed < kWeekdaySeconds) return formatSkeleton(date, context, QStringLiteral("EEE"));
  return formatSkeleton(date, context, QStringLiteral("MMMd"));
}

}  // namespace corvane::app::look
