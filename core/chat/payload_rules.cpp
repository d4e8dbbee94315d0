/*
 * Implements the single-value checks from which the payload kinds are built, with the length and
 * identifier tests they share. Each rule's call operator takes a JSON value and returns the value
 * to store, or nothing when it is refused, without saying why. The rules here read only their own
 * limits and the value, so they can be called in any order. WholeNumber builds a new value; the
 * others return the one they were given.
 */
#include "chat/payload_rules.h"

#include <algorithm>
#include <cmath>

#include "chat/payload.h"
#include "keys/unicode_text.h"

namespace corvane::chat::payload {
namespace {

constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxUrlUnits = 500;
// The largest magnitude a double holds with every whole number below it exact.
constexpr double kLargestExactWhole = 9'007'199'254'740'991.0;

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_id_byte(char c) noexcept {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == ':' || c == '_';
}

bool is_scheme_byte(char c) noexcept {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool has_white_space(std::string_view text) noexcept {
  // The loop has no step of its own: it ends because next_code_point moves `at` past what it read.
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = keys::next_code_point(text, at);
    if (!c || keys::is_white_space(*c)) return true;  // malformed text counts as refused too
  }
  return false;
}

}  // namespace

// A result above `limit` only means "too long" and is not the full length: four ASCII letters with
// a limit of 2 give 3. An empty text gives 0, which differs from the nullopt for malformed text.
std::optional<std::size_t> utf16_length(std::string_view text, std::size_t limit) noexcept {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size() && units <= limit) {
    const auto c = keys::next_code_point(text, at);
    if (!c) return std::nullopt;
    units += utf16_units(*c);
  }
  // Past the limit the text is refused whatever follows, so the rest is not decoded.
  return units;
}

bool valid_id(std::string_view text) noexcept {
  return !text.empty() && text.size() <= kMaxIdBytes && std::ranges::all_of(text, is_id_byte);
}

Checked Id::operator()(const json::Value& value) const {
  const std::string* text = value.as_text();
  if (text == nullptr || !valid_id(*text)) return std::nullopt;
  return value;
}

Checked Text::operator()(const json::Value& value) const {
  const std::string* text = value.as_text();
  if (text == nullptr) return std::nullopt;
  const auto units = utf16_length(*text, max);
  if (!units || *units < min || *units > max) return std::nullopt;
  return value;
}

Checked WholeNumber::operator()(const json::Value& value) const {
  double number = 0;
  if (const auto* whole = value.as_unsigned()) {
    // Rounding cannot slip a different number through: 9'007'199'254'740'993 becomes
    // 9'007'199'254'740'992 as a double, which is already over the bound below.
    number = static_cast<double>(*whole);
  } else if (const auto* negative = value.as_signed()) {
    number = static_cast<double>(*negative);
  } else if (const auto* fractional = value.as_float()) {
    number = *fractional;
  } else {
    return std::nullopt;
  }
  // Written so that NaN fails too; within this bound the conversion below cannot overflow.
  if (!(std::fabs(number) <= kLargestExactWhole) || std::trunc(number) != number) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(number);
  // Must come before the cast to unsigned, which would wrap -1 to 18'446'744'073'709'551'615.
  if (whole < 0) return std::nullopt;
  const auto checked = static_cast<std::uint64_t>(whole);
  if (checked < min || checked > max) return std::nullopt;
  return json::Value(checked);
}

Checked Choice::operator()(const json::Value& value) const {
  const std::string* text = value.as_text();
  if (text == nullptr || std::ranges::find(values, std::string_view(*text)) == values.end()) return std::nullopt;
  return value;
}

Checked Flag::operator()(const json::Value& value) const {
  if (value.as_bool() == nullptr) return std::nullopt;
  return value;
}

Checked NonNegativeNumber::operator()(const json::Value& value) const {
  if (value.as_unsigned() != nullptr) return value;
  // A double that is not finite has no JSON form: the writer would turn it into null.
  if (const auto* number = value.as_float(); number != nullptr && std::isfinite(*number) && *number >= 0) return value;
  return std::nullopt;
}

Checked Url::operator()(const json::Value& value) const {
  const std::string* text = value.as_text();
  if (text == nullptr) return std::nullopt;
  const auto units = utf16_length(*text, kMaxUrlUnits);
  if (!units || *units > kMaxUrlUnits) return std::nullopt;
  const std::size_t colon = text->find(':');
  // Needs something on both sides of the first colon, so ":x" and "https:" are refused. This also
  // keeps `scheme` non-empty, which front() below requires.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text->size()) return std::nullopt;
  const std::string_view scheme(text->data(), colon);
  if (!is_ascii_letter(scheme.front()) || !std::ranges::all_of(scheme, is_scheme_byte)) return std::nullopt;
  if (has_white_space(*text)) return std::nullopt;
  return value;
}

}  // namespace corvane::chat::payload
