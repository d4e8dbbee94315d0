/*
 * Checks how dates and times are worded: day labels, short times that count up, times of day
 * without seconds, and the kept formats behind them. Each expectation is worked out against a
 * fixed "now" passed in through a DateContext with its zone and locale, so neither the machine's
 * clock nor its settings matter. English and German are tested side by side because they differ in
 * field order and punctuation. DateFormats is the one object with state: it is passed to repeated
 * calls, which must give the same text as calls without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/look/DayLabels.h"

namespace corvane::app::look {
namespace {

// A named zone rather than a fixed offset, because the long-day test needs its change from summer
// to winter time.
const QTimeZone kBerlin("Europe/Berlin");

QDateTime berlinTime(int year, int month, int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), kBerlin);
}

// Wednesday, 18 March 2026, 15:00 in Berlin.
DateContext berlinContext(const char* locale) { return {berlinTime(2026, 3, 18, 15, 0), kBerlin, QLocale(locale)}; }

struct DayLabelCase {
  QDateTime date;
  std::string english;
  std::string german;
};

TEST(LookDayLabel, NamesTheDayByCalendarAndDistance) {
  // The same instant as the context's now, so the cases built with addSecs are exact distances
  // from it.
  const QDateTime now = berlinTime(2026, 3, 18, 15, 0);
  // Weekday names reach back just under six days: 518400 seconds is 6 × 86400, so one second less
  // is Thursday 12 March at 15:00:01 and still "Thursday", while the full six days bring the date.
  // Yesterday goes by calendar, so 00:00 on the 17th, 39 hours back, counts too. Future days get a
  // weekday however far off they are, as the 2027 case shows. "Today" and "Yesterday" stay English
  // in the German locale.
  const std::vector<DayLabelCase> cases = {
      {berlinTime(2026, 3, 18, 0, 0), "Today", "Today"},
      {berlinTime(2026, 3, 17, 23, 59), "Yesterday", "Yesterday"},
      {berlinTime(2026, 3, 17, 0, 0), "Yesterday", "Yesterday"},
      {berlinTime(2026, 3, 13, 15, 0), "Friday", "Freitag"},
      {now.addSecs(-518399), "Thursday", "Donnerstag"},
      {now.addSecs(-518400), "Thursday, March 12", "Donnerstag, 12. März"},
      {berlinTime(2026, 1, 5, 9, 0), "Monday, January 5", "Montag, 5. Januar"},
      {berlinTime(2025, 7, 4, 9, 0), "July 4, 2025", "4. Juli 2025"},
      {berlinTime(2026, 3, 20, 9, 0), "Friday", "Freitag"},
      {berlinTime(2027, 3, 20, 9, 0), "Saturday", "Samstag"},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(dayLabel(cases[index].date, berlinContext("en_US")).toStdString(), cases[index].english)
        << "case " << index;
    EXPECT_EQ(dayLabel(cases[index].date, berlinContext("de_DE")).toStdString(), cases[index].german)
        << "case " << index;
  }
}

TEST(LookDayLabel, YesterdayIsACalendarDateAcrossALongDay) {
  // 26 October 2025 lasts 25 hours in Berlin; 00:30 that day is more than 47 hours before the
  // next day's 23:50, and still yesterday.
  const QDateTime date = berlinTime(2025, 10, 26, 0, 30);
  const DateContext context{berlinTime(2025, 10, 27, 23, 50), kBerlin, QLocale("en_US")};
  // From 00:30 to the end of the 25-hour day is 24.5 hours, and 23:50 more makes 48 hours 20
  // minutes. A label worked out by dividing elapsed time into 24-hour days would be two days off.
  EXPECT_GT(date.secsTo(context.now), 47 * 3600);
  EXPECT_EQ(dayLabel(date, context), QStringLiteral("Yesterday"));
  // The same instants seen from Tokyo are two days apart.
  const DateContext tokyo{context.now, QTimeZone("Asia/Tokyo"), context.locale};
  // In Tokyo the date is Sunday 26 October at 07:30 and now is Tuesday 28 October at 07:50, so the
  // day in between rules out "Yesterday".
  EXPECT_EQ(dayLabel(date, tokyo), QStringLiteral("Sunday"));
}

TEST(LookShortTime, CountsUpThenNamesTheDay) {
  const QDateTime now = berlinTime(2026, 3, 18, 15, 0);
  const DateContext english = berlinContext("en_US");
  const DateContext german = berlinContext("de_DE");
  const QDateTime morning = berlinTime(2026, 3, 18, 9, 5);
  // Minutes are rounded down: 61 seconds give "1m" and 3599 give "59m". Under a minute, and for
  // times still to come, the answer is "now". From an hour on, the same day shows its time, a
  // recent day its short weekday, and the 11th, seven days back, its date. The English morning is
  // taken from QLocale because the space before AM depends on the locale data.
  const std::vector<DayLabelCase> cases = {
      {now.addSecs(-59), "now", "now"},
      {now.addSecs(3600), "now", "now"},
      {now.addSecs(-61), "1m", "1m"},
      {now.addSecs(-3599), "59m", "59m"},
      {morning, QLocale("en_US").toString(QTime(9, 5), QLocale::ShortFormat).toStdString(), "09:05"},
      {berlinTime(2026, 3, 13, 15, 0), "Fri", "Fr"},
      {berlinTime(2026, 3, 11, 15, 0), "Mar 11", "11. März"},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(shortTime(cases[index].date, english).toStdString(), cases[index].english) << "case " << index;
    EXPECT_EQ(shortTime(cases[index].date, german).toStdString(), cases[index].german) << "case " << index;
  }
  // The English short time reads as hours and minutes with the day's half.
  EXPECT_TRUE(shortTime(morning, english).startsWith(u"9:05")) << shortTime(morning, english).toStdString();
  EXPECT_TRUE(shortTime(morning, english).endsWith(u"AM")) << shortTime(morning, english).toStdString();
}

struct TimeFormatCase {
  const char* format;
  const char* withoutSeconds;
};

TEST(LookShortTimeOfDay, FormatsLoseTheirSecondsWithTheirSeparator) {
  // Seconds take the separator before them along, or the one after them when they come first, as
  // in "ss:HH:mm". Fractions of a second go as well. Quoted text is literal, so the s in 's'
  // stays; a doubled quote inside it does not end it, and an unclosed quote runs to the end of the
  // format.
  const TimeFormatCase cases[] = {
      {"HH:mm:ss", "HH:mm"},           {"h:mm:ss AP", "h:mm AP"},    {"HH:mm:ss t", "HH:mm t"},
      {"HH.mm.ss.zzz", "HH.mm"},       {"ss:HH:mm", "HH:mm"},        {"HH:mm", "HH:mm"},
      {"h:mm AP", "h:mm AP"},          {"HH 'h' mm", "HH 'h' mm"},   {"'s' HH:mm:ss", "'s' HH:mm"},
      {"HH 'o''s' mm:ss", "HH 'o''s' mm"}, {"ss", ""},                {"'unclosed s", "'unclosed s"},
  };
  for (const TimeFormatCase& test : cases) {
    EXPECT_EQ(timeFormatWithoutSeconds(QString::fromLatin1(test.format)).toStdString(), test.withoutSeconds)
        << test.format;
  }
}

struct LocaleTimeCase {
  const char* locale;
  const char* text;  // of 14:05:09
};

TEST(LookShortTimeOfDay, EveryLocaleShowsHoursAndMinutesOnly) {
  const LocaleTimeCase cases[] = {
      {"C", "14:05"}, {"de_DE", "14:05"}, {"en_GB", "14:05"}, {"fr_FR", "14:05"},
  };
  for (const LocaleTimeCase& test : cases) {
    EXPECT_EQ(shortTimeOfDay(QTime(14, 5, 9), QLocale(test.locale)).toStdString(), test.text) << test.locale;
  }
  // The US short time keeps its 12-hour clock and day half, as the locale writes them.
  const QString american = shortTimeOfDay(QTime(14, 5, 9), QLocale("en_US"));
  EXPECT_TRUE(american.startsWith(u"2:05")) << american.toStdString();
  EXPECT_TRUE(american.endsWith(u"PM")) << american.toStdString();
  // This format has no seconds to drop, so it must come back unchanged.
  EXPECT_EQ(shortTimePattern(QLocale("en_US")), QLocale("en_US").timeFormat(QLocale::ShortFormat));
  // The C locale's own short format carries seconds; the short time of day never does.
  EXPECT_TRUE(QLocale::c().timeFormat(QLocale::ShortFormat).contains(u's'));
  // The search would also find an s inside quoted text, so a locale whose pattern holds such a
  // literal does not fit in this list.
  for (const char* locale : {"C", "en_US", "de_DE", "en_GB", "ja_JP", "ar_EG"}) {
    EXPECT_FALSE(shortTimePattern(QLocale(locale)).contains(u's')) << locale;
  }
}

TEST(LookShortTime, TodayShowsNoSecondsInTheCLocale) {
  const DateContext context{berlinTime(2026, 3, 18, 15, 0), kBerlin, QLocale::c()};
  // The 42 seconds are there to be dropped; a whole minute could not show that they are.
  EXPECT_EQ(shortTime(berlinTime(2026, 3, 18, 9, 5, 42), context), QStringLiteral("09:05"));
}

TEST(LookDateFormats, KeptFormatsWriteWhatFreshOnesWrite) {
  const QDateTime now = berlinTime(2026, 3, 18, 15, 0);
  // Today, yesterday, this week, earlier this year, another year; and the short times' own forms.
  const QDateTime dates[] = {
      berlinTime(2026, 3, 18, 9, 5),  berlinTime(2026, 3, 17, 23, 59), berlinTime(2026, 3, 13, 15, 0),
      berlinTime(2026, 1, 5, 9, 0),   berlinTime(2025, 7, 4, 9, 0),    now.addSecs(-61),
      berlinTime(2026, 3, 11, 15, 0),
  };
  // One object serves both rounds and both locales. The first round fills it and the second reads
  // what was kept, so a format stored under too narrow a key shows up as a difference from the
  // fresh one.
  DateFormats formats;
  for (int round = 0; round < 2; ++round) {
    for (const char* locale : {"en_US", "de_DE"}) {
      const DateContext context = berlinContext(locale);
      for (std::size_t index = 0; index < std::size(dates); ++index) {
        EXPECT_EQ(dayLabel(dates[index], context, formats), dayLabel(dates[index], context))
            << locale << " case " << index;
        EXPECT_EQ(shortTime(dates[index], context, formats), shortTime(dates[index], context))
            << locale << " case " << index;
      }
    }
  }
  // Each locale was asked for 28 texts, from 2 rounds, 7 dates and 2 functions, yet its generator
  // may be made only once.
  EXPECT_EQ(formats.generatorsMade(), 2u) << "one pattern generator per locale";
  EXPECT_EQ(dayLabel(berlinTime(2025, 7, 4, 9, 0), berlinContext("de_DE"), formats), QStringLiteral("4. Juli 2025"));
  EXPECT_EQ(formats.pattern(QLocale("de_DE"), QStringLiteral("MMMd")), QStringLiteral("d. MMM"));
}

TEST(LookDateFormats, TheZoneIsPartOfAKeptFormat) {
  // 23:30 on Sunday in Berlin is already Monday in Tokyo.
  const QDateTime date = berlinTime(2026, 3, 15, 23, 30);
  const DateContext berlin{berlinTime(2026, 3, 18, 15, 0), kBerlin, QLocale("en_US")};
  const DateContext tokyo{berlin.now, QTimeZone("Asia/Tokyo"), berlin.locale};
  DateFormats formats;
  EXPECT_EQ(shortTime(date, berlin, formats), QStringLiteral("Sun"));
  EXPECT_EQ(shortTime(date, tokyo, formats), QStringLiteral("Mon"));
  // Asked again after Tokyo, to show that Tokyo's format did not take the place of Berlin's.
  EXPECT_EQ(shortTime(date, berlin, formats), QStringLiteral("Sun"));
}

TEST(LookDayLabel, SkeletonsFollowTheLocalesOrder) {
  // A skeleton only names the wanted fields; their order and punctuation come from the locale.
  EXPECT_EQ(datePatternForSkeleton(QLocale("en_US"), QStringLiteral("MMMd")), QStringLiteral("MMM d"));
  EXPECT_EQ(datePatternForSkeleton(QLocale("de_DE"), QStringLiteral("MMMd")), QStringLiteral("d. MMM"));
}

}  // namespace
}  // namespace corvane::app::look
