/*
 * Converts between clock text and a ClockTime. Reading collects integers from the pieces between
 * colons and checks their count, then their range; writing overwrites the digits of a fixed
 * template, so no locale takes part.
 */
#include "app/model/values/QuietTime.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace corvane::app::model {
namespace {

// A decimal integer with an optional sign, ASCII digits only; none when it overflows.
std::optional<std::int64_t> readInteger(std::string_view piece) {
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Just one sign was removed, so "+-5" fails here; otherwise from_chars would be handed "-5" and
  // accept it.
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a leading '-' but not '+'.
  const std::string_view signedText = piece.front() == '+' ? piece.substr(1) : piece;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ClockTime> readQuietTime(std::string_view text) {
  std::vector<std::int64_t> numbers;
  while (true) {
    const std::size_t colon = text.find(':');
    // With no colon left, npos makes this the whole rest, the last piece.
    const std::string_view piece = text.substr(0, colon);
    if (!piece.empty()) {
      if (const auto number = readInteger(piece)) {
        // "6:x:5" drops "x" and keeps 6 and 5, giving 06:05.
        numbers.push_back(*number);
        if (numbers.size() > 2) return std::nullopt;
      }
    }
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (numbers.size() != 2) return std::nullopt;
  // Checked while still 64-bit, so the casts below lose nothing.
  if (numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 || numbers[1] > 59) return std::nullopt;
  return ClockTime{static_cast<int>(numbers[0]), static_cast<int>(numbers[1])};
}

std::string writeQuietTime(ClockTime time) {
  std::string text = "00:00";
  // For 7 this gives '0' then '7'. The remainder holds each place to one digit; fields must not be
  // negative.
  text[0] = static_cast<char>('0' + time.hour / 10 % 10);
  text[1] = static_cast<char>('0' + time.hour % 10);
  text[3] = static_cast<char>('0' + time.minute / 10 % 10);
  text[4] = static_cast<char>('0' + time.minute % 10);
  return text;
}

}  // namespace corvane::app::model
