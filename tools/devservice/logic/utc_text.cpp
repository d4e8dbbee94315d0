/*
 * Clamps a millisecond count, splits it into a day number and the milliseconds within that day,
 * and prints both by integer arithmetic alone, so no time zone takes part.
 */
#include "devservice/logic/utc_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace corvane::devservice {
namespace {

// 0000-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999Z.
constexpr std::int64_t kFirst = -62'167'219'200'000;
constexpr std::int64_t kLast = 253'402'300'799'999;
constexpr std::int64_t kDayMillis = 86'400'000;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
CivilDate civil_from_days(std::int64_t days) {
  // Counts from 0000-03-01 instead, which makes a leap day the last day of its shifted year.
  days += 719'468;
  // Division truncates toward zero, so negative days are lowered first: January and February of
  // year 0000 are days -60 to -1 and belong to era -1, not 0.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146'097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string utc_text(std::int64_t unix_millis) {
  const std::int64_t millis = std::clamp(unix_millis, kFirst, kLast);
  std::int64_t days = millis / kDayMillis;
  std::int64_t in_day = millis % kDayMillis;
  // The remainder is negative before 1970: -1 gives day 0 and -1, corrected here to day -1 and
  // 86,399,999, printed as 1969-12-31T23:59:59.999Z.
  if (in_day < 0) {
    in_day += kDayMillis;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(date.year), date.month, date.day, static_cast<long long>(in_day / 3'600'000),
                static_cast<long long>(in_day / 60'000 % 60), static_cast<long long>(in_day / 1000 % 60),
                static_cast<long long>(in_day % 1000));
  return text.data();
}

}  // namespace corvane::devservice
