/*
 * Words a date by its distance from the context's now, using calendar days in the context's zone
 * and elapsed seconds, and leaves weekday and month texts to DateFormats. Clock times take Qt's
 * own short format instead, which is cut into pieces so that seconds can be dropped with a
 * neighbouring separator. The two kinds of pattern follow different syntaxes, ICU's and Qt's, and
 * must not be passed to each other's formatter.
 */
#include "app/look/DayLabels.h"

#include <algorithm>
#include <vector>

namespace corvane::app::look {

namespace {

// Six days: within this, a date is named by its weekday.
constexpr qint64 kWeekdaySeconds = 518400;

// The date in the zone, formatted with the locale's pattern for the skeleton.
QString formatSkeleton(const QDateTime& date, const DateContext& context, DateFormats& formats,
                       const QString& skeleton) {
  return formats.format(date, context.zone, context.locale, skeleton);
}

// One piece of a Qt time format: a field (a run of one pattern letter) or literal text between
// fields, quotes included.
struct FormatPiece {
  QString text;
  bool field = false;
};

// Joined in order, the pieces give the format back unchanged: "HH:mm:ss" becomes HH, a colon, mm,
// a colon and ss. Any letter counts as a field whatever it means, so "AP" becomes two fields, A
// and P.
std::vector<FormatPiece> formatPieces(const QString& format) {
  std::vector<FormatPiece> pieces;
  qsizetype at = 0;
  while (at < format.size()) {
    const QChar first = format[at];
    qsizetype end = at + 1;
    bool field = false;
    if (first == u'\'') {
      // A quoted literal runs to the closing quote ('' inside it is a quote); an unclosed one to the end.
      while (end < format.size()) {
        // Only a quote without another right after it closes the literal; a doubled one is stepped
        // over as a pair below.
        if (format[end] == u'\'' && (end + 1 >= format.size() || format[end + 1] != u'\'')) {
          ++end;
          break;
        }
        end += format[end] == u'\'' ? 2 : 1;
      }
    } else if (first.isLetter()) {
      field = true;
      while (end < format.size() && format[end] == first) ++end;
    } else {
      while (end < format.size() && !format[end].isLetter() && format[end] != u'\'') ++end;
    }
    end = std::min(end, format.size());
    pieces.push_back({format.mid(at, end - at), field});
    at = end;
  }
  return pieces;
}

bool isSecondsField(const FormatPiece& piece) {
  // A field holds at least one letter, so front() has something to read. In Qt's syntax z stands
  // for milliseconds.
  return piece.field && (piece.text.front() == u's' || piece.text.front() == u'z');
}

// Positive for a past date and negative for a future one. It compares instants, so the zones of
// the two values do not matter.
qint64 elapsedSeconds(const QDateTime& date, const DateContext& context) { return date.secsTo(context.now); }

}  // namespace

DateContext DateContext::system() {
  return {QDateTime::currentDateTime(), QTimeZone::systemTimeZone(), QLocale::system()};
}

QString shortTimePattern(const QLocale& locale) {
  return timeFormatWithoutSeconds(locale.timeFormat(QLocale::ShortFormat));
}

QString timeFormatWithoutSeconds(const QString& format) {
  std::vector<FormatPiece> pieces = formatPieces(format);
  for (std::size_t index = 0; index < pieces.size();) {
    if (!isSecondsField(pieces[index])) {
      ++index;
      continue;
    }
    // The separator before the seconds goes with them ("HH:mm:ss" to "HH:mm"); seconds that lead
    // take the separator after them instead.
    if (index > 0 && !pieces[index - 1].field && !pieces[index - 1].text.startsWith(u'\'')) {
      // Two pieces go, and the index steps back to the one that followed them. In "HH:mm:ss.zzz"
      // this first removes the second colon and ss, then the point and zzz, which leaves "HH:mm".
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(index - 1), pieces.begin() + static_cast<std::ptrdiff_t>(index + 1));
      --index;
    } else if (index + 1 < pieces.size() && !pieces[index + 1].field && !pieces[index + 1].text.startsWith(u'\'')) {
      // The index stays, because the piece after the removed pair has moved into its place.
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(index), pieces.begin() + static_cast<std::ptrdiff_t>(index + 2));
    } else {
      // Neither neighbour is a bare separator, so only the field itself goes.
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  QString pattern;
  for (const FormatPiece& piece : pieces) pattern += piece.text;
  return pattern.trimmed();
}

QString shortTimeOfDay(const QTime& time, const QLocale& locale) { return locale.toString(time, shortTimePattern(locale)); }

QString datePatternForSkeleton(const QLocale& locale, const QString& skeleton) {
  return DateFormats().pattern(locale, skeleton);
}

QString dayLabel(const QDateTime& date, const DateContext& context) {
  DateFormats formats;
  return dayLabel(date, context, formats);
}

QString dayLabel(const QDateTime& date, const DateContext& context, DateFormats& formats) {
  // Both days are taken in the context's zone, since one instant can fall on different dates:
  // 23:30 in UTC is already the next day two hours further east.
  const QDate day = date.toTimeZone(context.zone).date();
  const QDate today = context.now.toTimeZone(context.zone).date();
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  // For past dates, less than 6 × 86400 seconds reaches back six calendar days at most, clock
  // changes aside, so the weekday named is not today's own.
  if (elapsedSeconds(date, context) < kWeekdaySeconds) {
    return formatSkeleton(date, context, formats, QStringLiteral("EEEE"));
  }
  // The calendar year decides, not the distance: in mid-January a date from December is already
  // written with its year.
  if (day.year() == today.year()) return formatSkeleton(date, context, formats, QStringLiteral("EEEEMMMMd"));
  return formatSkeleton(date, context, formats, QStringLiteral("MMMMdy"));
}

QString shortTime(const QDateTime& date, const DateContext& context) {
  DateFormats formats;
  return shortTime(date, context, formats);
}

QString shortTime(const QDateTime& date, const DateContext& context, DateFormats& formats) {
  const qint64 elapsed = elapsedSeconds(date, context);
  if (elapsed < 60) return QStringLiteral("now");
  // Whole division drops the part minute, so 3599 seconds give "59m". This comes before the
  // calendar test, so ten minutes ago reads "10m" even across midnight.
  if (elapsed < 3600) return QString::number(elapsed / 60) + u'm';
  const QDateTime local = date.toTimeZone(context.zone);
  if (local.date() == context.now.toTimeZone(context.zone).date()) {
    return shortTimeOfDay(local.time(), context.locale);
  }
  // Yesterday has no word of its own here, unlike in dayLabel; once an hour has passed it shows as
  // a weekday.
  if (elapsed < kWeekdaySeconds) return formatSkeleton(date, context, formats, QStringLiteral("EEE"));
  return formatSkeleton(date, context, formats, QStringLiteral("MMMd"));
}

}  // namespace corvane::app::look
