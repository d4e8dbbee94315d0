/*
 * Turns date text and JSON values from the service's answers into typed results, and throws a
 * DecodingError naming the place when they do not fit. parseAPIDate moves a single position
 * through the text with digits and expect; the first part that does not match ends the parse with
 * an absent date, which readAPIDate turns into an exception. answerObject and requiredMember
 * return references into the value they are given, so that value must outlive the result.
 */
#include "app/kit/service/APIDecoding.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace corvane::app::kit {

namespace {

std::string kindName(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::dataCorrupted: return "data corrupted";
    case DecodingError::Kind::keyNotFound: return "key not found";
    case DecodingError::Kind::typeMismatch: return "type mismatch";
  }
  return "unreadable";
}

// Reads `count` decimal digits at `at`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // The position moves only once the whole group has been read, so a failed call leaves it where
  // it was.
  at += count;
  return value;
}

// Steps past `c` only when it comes next. A mismatch leaves `at` alone, which lets parseAPIDate
// probe for the optional "." and for "Z" before trying an offset.
bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; parseAPIDate checks that range before it
// calls. February has 29 days in 2024 and 2000 but 28 in 1900, which divides by 100 and not by
// 400.
int daysIn(int year, int month) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

}  // namespace

// The base is built first, so the message copies the path and detail before they are moved into
// the members.
DecodingError::DecodingError(Kind kind, std::string codingPath, std::string detail)
    : std::runtime_error(kindName(kind) + " at \"" + codingPath + "\": " + detail),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      detail_(std::move(detail)) {}

std::optional<Date> parseAPIDate(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !expect(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || *month < 1 || *month > 12 || !expect(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day || *day < 1 || *day > daysIn(*year, *month) || !expect(text, at, 'T')) return std::nullopt;
  const auto hour = digits(text, at, 2);
  if (!hour || *hour > 23 || !expect(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || *minute > 59 || !expect(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 2);
  // A leap second written as ":60" is refused.
  if (!second || *second > 59) return std::nullopt;
  double fraction = 0;
  if (expect(text, at, '.')) {
    double scale = 0.1;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Each digit weighs a tenth of the one before: ".25" gives 2 * 0.1 + 5 * 0.01 = 0.25.
      fraction += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    // A point needs at least one digit after it, so "45.Z" is refused.
    if (at == first) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (!expect(text, at, 'Z')) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto offsetHours = digits(text, at, 2);
    if (!offsetHours || *offsetHours > 23 || !expect(text, at, ':')) return std::nullopt;
    const auto offsetMinute = digits(text, at, 2);
    if (!offsetMinute || *offsetMinute > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" is -(5 * 60 + 30) = -330.
    offsetMinutes = sign * (*offsetHours * 60 + *offsetMinute);
  }
  if (at != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                         std::chrono::day(unsigned(*day))};
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The offset is subtracted to reach UTC: 1970-01-02T00:00:00+02:00 is 86400 - 120 * 60 = 79200
  // seconds after the epoch.
  const double seconds =
      static_cast<double>(days) * 86400.0 + *hour * 3600.0 + *minute * 60.0 + *second - offsetMinutes * 60.0 + fraction;
  return Date(std::chrono::duration<double>(seconds));
}

Date readAPIDate(const JSONValue& value, const std::string& codingPath) {
  const auto text = value.stringValue();
  if (!text) throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, "expected a date string");
  const auto date = parseAPIDate(*text);
  if (!date) throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath, "Bad date " + *text);
  return *date;
}

const JSONValue::Object& answerObject(const JSONValue& value, const std::string& codingPath) {
  const auto* object = value.objectValue();
  if (!object) throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, "expected an object");
  return *object;
}

const JSONValue& requiredMember(const JSONValue::Object& object, const std::string& key,
                                const std::string& codingPath) {
  const auto found = object.find(key);
  if (found == object.end()) {
    throw DecodingError(DecodingError::Kind::keyNotFound, codingPath, "no value for \"" + key + "\"");
  }
  return found->second;
}

}  // namespace corvane::app::kit
