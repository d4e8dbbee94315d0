#pragma once
// Strict ISO 8601 internet date-times (RFC 3339): "2024-05-01T12:30:45.123Z" or with an offset
// "+02:00". The general parsers of the platform also take forms that the wire must not (no
// fraction where one is due, lower-case separators, dates only), so this reads exactly one form.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app::model {

using Instant = std::chrono::system_clock::time_point;

enum class Fraction { required, forbidden };

// The instant of the text, or nothing when it is not a date-time of exactly that form.
// Fraction digits past nanoseconds are read and dropped.
std::optional<Instant> parseInternetDateTime(std::string_view text, Fraction fraction);

// UTC with three fraction digits and "Z", as a pause end is written.
std::string formatFractionalISO(Instant instant);
// UTC in whole seconds (the fraction cut off) and "Z", as a follow-up flag's time is written.
std::string formatWholeSecondsISO(Instant instant);

}  // namespace corvane::app::model
