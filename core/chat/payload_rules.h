#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

// The field rules of message payloads. Each rule is a callable that takes a member's value and
// gives the copy that goes into the checked payload, or nothing when the value breaks the rule.
namespace corvane::chat::payload {

using Checked = std::optional<json::Value>;

inline constexpr std::uint64_t kLargestSigned = 9'223'372'036'854'775'807;  // 2^63 - 1

// How many UTF-16 code units `c` takes: 2 above U+FFFF, else 1.
constexpr std::size_t utf16_units(char32_t c) noexcept { return c >= 0x10000 ? 2 : 1; }

// The length of `text` in UTF-16 code units, counting only up to `limit + 1` (enough to tell that
// it is too long); nothing when `text` is not well-formed UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text, std::size_t limit) noexcept;

// A string that satisfies valid_id.
struct Id {
  Checked operator()(const json::Value& value) const;
};

// A string of `min` to `max` UTF-16 code units.
struct Text {
  std::size_t min;
  std::size_t max;
  Checked operator()(const json::Value& value) const;
};

// A number of any JSON form whose value is whole, from `min` to `max`, and no larger in magnitude
// than 2^53 - 1; copied as an unsigned integer.
struct WholeNumber {
  std::uint64_t min;
  std::uint64_t max;
  Checked operator()(const json::Value& value) const;
};

// A string equal, byte for byte, to one of `values`.
struct Choice {
  std::span<const std::string_view> values;
  Checked operator()(const json::Value& value) const;
};

// true or false.
struct Flag {
  Checked operator()(const json::Value& value) const;
};

// A finite number that is not negative, fraction included, copied as it is.
struct NonNegativeNumber {
  Checked operator()(const json::Value& value) const;
};

// A URL as a GIF service gives it: at most 500 UTF-16 code units, a scheme (an ASCII letter, then
// letters, digits, "+", "-" and ".") before the first ":", something after it, and no Unicode
// white space anywhere.
struct Url {
  Checked operator()(const json::Value& value) const;
};

// An array of `min` to `max` elements, each checked by `element`; the copy holds the checked
// elements in the same order.
template <class Rule>
struct ListOf {
  Rule element;
  std::size_t min;
  std::size_t max;

  Checked operator()(const json::Value& value) const {
    const json::Value::Array* array = value.as_array();
    if (array == nullptr || array->size() < min || array->size() > max) return std::nullopt;
    json::Value::Array copy;
    copy.reserve(array->size());
    for (const json::Value& item : *array) {
      Checked checked = element(item);
      if (!checked) return std::nullopt;
      copy.push_back(std::move(*checked));
    }
    return json::Value(std::move(copy));
  }
};

enum class Need { Required, Optional };

// Checks the member `name` of `in` by `rule` and puts its copy into `out`. False refuses the
// whole payload: a required member is missing, or a member that is present (null included) breaks
// its rule.
template <class Rule>
bool take(const json::Value::Object& in, json::Value::Object& out, std::string_view name, Need need, const Rule& rule) {
  const auto found = in.find(name);
  if (found == in.end()) return need == Need::Optional;
  Checked copy = rule(found->second);
  if (!copy) return false;
  out.insert_or_assign(std::string(name), std::move(*copy));
  return true;
}

}  // namespace corvane::chat::payload
