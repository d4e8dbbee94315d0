#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The little of Unicode that reading typed and scanned texts needs: UTF-8 decoding, the
// White_Space property, and upper-casing where the result is ASCII (the only results that can
// form a valid key text). No locale is involved.
namespace corvane::keys {

// The code point at `at`, advancing `at` past it; nothing for bytes that are not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<char32_t> next_code_point(std::string_view text, size_t& at) noexcept;

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// The full upper-case mapping of `c` when it is ASCII: "A" for "a", "SS" for "ß", "I" for the
// dotless "ı", "FFI" for the ligature "ﬃ"; an ASCII character that has no case maps to itself.
// Nothing when the mapping holds anything outside ASCII.
std::optional<std::string_view> ascii_upper_case(char32_t c) noexcept;

// `text` without Unicode white space at either end; nothing when it is not well-formed UTF-8.
std::optional<std::string_view> trim_white_space(std::string_view text) noexcept;

}  // namespace corvane::keys
