#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts for the payload tests' length rules, which count UTF-16 code units.
namespace corvane::chat::testing {

inline constexpr std::string_view kAstral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 code units

// `unit` written `count` times.
inline std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

}  // namespace corvane::chat::testing
