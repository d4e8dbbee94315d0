#include "app/model/values/IsoDate.h"

#include <cstdint>
#include <cstdio>

namespace corvane::app::model {

namespace {

// The number of the `count` decimal digits at `pos`, which the text reaches; -1 when one is not a
// digit. (A start reads the dates of tens of thousands of cached lines: no optional per field.)
int digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return -1;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}

bool at(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

// `whole` plus `fraction` (under a second), saturated at the ends of `Instant`.
Instant clampToInstant(std::chrono::sys_seconds whole, std::chrono::nanoseconds fraction) {
  using std::chrono::duration_cast;
  using std::chrono::floor;
  using std::chrono::seconds;
  constexpr auto lowest = floor<seconds>(Instant::min()).time_since_epoch();
  constexpr auto highest = floor<seconds>(Instant::max()).time_since_epoch();
  const seconds since = whole.time_since_epoch();
  if (since <= lowest) return Instant::min();
  if (since >= highest) return Instant::max();
  return Instant{duration_cast<Instant::duration>(since) + duration_cast<Instant::duration>(fraction)};
}

}  // namespace

std::optional<Instant> parseInternetDateTime(std::string_view text, Fraction fraction) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS
  constexpr std::size_t kDateTimeLength = 19;
  if (text.size() < kDateTimeLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2);
  const int minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::size_t pos = kDateTimeLength;
  nanoseconds fractional{0};
  if (at(text, pos, '.')) {
    if (fraction == Fraction::forbidden) return std::nullopt;
    ++pos;
    const std::size_t start = pos;
    std::int64_t nanos = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (pos - start < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (std::size_t n = pos - start; n < 9; ++n) nanos *= 10;
    fractional = nanoseconds{nanos};
  } else if (fraction == Fraction::required) {
    return std::nullopt;
  }

  minutes offset{0};
  if (at(text, pos, 'Z')) {
    ++pos;
  } else if (at(text, pos, '+') || at(text, pos, '-')) {
    // ±HH:MM
    constexpr std::size_t kOffsetLength = 6;
    if (text.size() - pos < kOffsetLength || text[pos + 3] != ':') return std::nullopt;
    const bool east = text[pos] == '+';
    const int offsetHours = digitsAt(text, pos + 1, 2);
    const int offsetMinutes = digitsAt(text, pos + 4, 2);
    if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    offset = minutes{offsetHours * 60 + offsetMinutes};
    if (!east) offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  // Whole seconds first: years 0000-9999 fit easily, while nanoseconds of the clock reach only
  // 1677-2262. An instant outside the clock's range clamps to its nearest end, so a pause "until
  // 9999" stays in the future.
  const sys_seconds whole = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} - offset;
  return clampToInstant(whole, fractional);
}

std::string formatFractionalISO(Instant instant) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(instant);
  const auto dayStart = floor<days>(ms);
  const year_month_day date{dayStart};
  const hh_mm_ss<milliseconds> time{ms - dayStart};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return buffer;
}

std::string formatWholeSecondsISO(Instant instant) {
  std::string text = formatFractionalISO(instant);
  // "…:SS.mmmZ" without its ".mmm": the fraction is floored, so the seconds stay as they are.
  text.erase(text.size() - 5, 4);
  return text;
}

}  // namespace corvane::app::model
