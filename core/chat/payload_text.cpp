// The two text helpers of notification previews: cutting a body to its shown length, and reading
// a number that a push may carry as a JSON number or as its decimal text.
#include <limits>
#include <string>
#include <type_traits>

#include "chat/payload.h"
#include "chat/payload_rules.h"
#include "json/write.h"
#include "keys/unicode_text.h"

namespace corvane::chat {
namespace {

// Both public helpers walk their text from the front and stop at the first thing they cannot
// accept: clip_text keeps what came before it, while decimal refuses the whole text.
// number_or_text returns a JSON number at once, sends a text through decimal, and has describe
// name any other value for the error.
constexpr std::size_t kClipUnits = 300;
constexpr std::string_view kExpectedNumberOrText = "an unsigned integer or its decimal text";

NumberOrTextError wrong_type(std::string found) {
  return {NumberOrTextError::Kind::WrongType,
          "invalid type: " + found + ", expected " + std::string(kExpectedNumberOrText)};
}

NumberOrTextError not_decimal() {
  return {NumberOrTextError::Kind::NotDecimal, "invalid value: string, expected " + std::string(kExpectedNumberOrText)};
}

// A value of -5 becomes "integer `-5`", which wrong_type wraps as "invalid type: integer `-5`,
// expected ...".
std::string describe(const json::Value& value) {
  return value.visit([](const auto& v) -> std::string {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return "null";
    } else if constexpr (std::is_same_v<T, bool>) {
      return v ? "boolean `true`" : "boolean `false`";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return "integer `" + std::to_string(v) + "`";
    } else if constexpr (std::is_same_v<T, double>) {
      return "floating point `" + json::float_text(v) + "`";
    } else if constexpr (std::is_same_v<T, json::Value::Array>) {
      return "sequence";
    } else if constexpr (std::is_same_v<T, json::Value::Object>) {
      return "map";
    } else {
      return "other";  // texts and unsigned integers are accepted forms and never described
    }
  });
}

std::expected<std::uint64_t, NumberOrTextError> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // A lone "+" is empty by now; a second sign fails the digit check below.
  if (text.empty()) return std::unexpected(not_decimal());
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::unexpected(not_decimal());
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: after 1844674407370955161 a digit 5 still
    // fits and gives 2^64 - 1, while a digit 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::unexpected(not_decimal());
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string clip_text(std::string_view text) {
  std::size_t units = 0;
  std::size_t kept = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = keys::next_code_point(text, at);
    if (!c) break;
    units += payload::utf16_units(*c);
    // kept still marks the end of the last character that fitted, so a surrogate pair is never
    // halved: with 299 units used, a character of two units makes 301 and the result ends at 299.
    if (units > kClipUnits) break;
    kept = at;
  }
  return std::string(text.substr(0, kept));
}

std::expected<std::uint64_t, NumberOrTextError> number_or_text(const json::Value& value) {
  if (const auto* number = value.as_unsigned()) return *number;
  if (const auto* text = value.as_text()) return decimal(*text);
  return std::unexpected(wrong_type(describe(value)));
}

}  // namespace corvane::chat
