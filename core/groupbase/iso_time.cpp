#include "groupbase/iso_time.h"

namespace corvane::groupbase {
namespace {

constexpr size_t kWholeSecondsSize = 20;  // YYYY-MM-DDTHH:MM:SSZ

// The decimal value of text[at, at + count), or nothing unless every byte is an ASCII digit.
std::optional<int64_t> digits_at(std::string_view text, size_t at, size_t count) {
  int64_t value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar, counting years from March
// so that the leap day ends the year. Days past the month's end count on into the next month.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;  // [0, 399]
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<int64_t> iso_millis(std::string_view text) {
  const size_t n = text.size();
  if (n < kWholeSecondsSize || text[n - 1] != 'Z') return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;

  const auto year = digits_at(text, 0, 4);
  const auto month = digits_at(text, 5, 2);
  const auto day = digits_at(text, 8, 2);
  const auto hour = digits_at(text, 11, 2);
  const auto minute = digits_at(text, 14, 2);
  const auto second = digits_at(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  int64_t millis = 0;
  if (n != kWholeSecondsSize) {
    // ".f...fZ": at least one fraction digit between the point and the "Z".
    if (text[19] != '.' || n < kWholeSecondsSize + 2) return std::nullopt;
    const std::string_view fraction = text.substr(20, n - 21);
    if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }

  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const int64_t days = days_from_civil(*year, *month, *day);
  return ((days * 24 + *hour) * 60 + *minute) * 60000 + *second * 1000 + millis;
}

}  // namespace corvane::groupbase
