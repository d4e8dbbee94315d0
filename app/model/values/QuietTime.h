#pragma once
// The clock times of quiet hours ("HH:mm" in `UserPrefs::Quiet`), read and written. Other clients
// read the stored text with ASCII digits only, so it is always written that way, whatever the
// locale; reading is lenient the way older clients wrote it ("6:5" is 06:05).
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app::model {

struct ClockTime {
  int hour = 0;    // 0…23
  int minute = 0;  // 0…59
  bool operator==(const ClockTime&) const = default;
};

// The text split at every ":" (empty pieces dropped), the pieces that are ASCII decimal integers
// kept in order, the others dropped; exactly two numbers that make a time of day give it. Anything
// else, seconds included ("22:00:00"), and numbers out of range give none.
std::optional<ClockTime> readQuietTime(std::string_view text);

// "HH:mm", two ASCII digits each.
std::string writeQuietTime(ClockTime time);

}  // namespace corvane::app::model
