#include "keys/unicode_text.h"

#include <array>
#include <cstdint>

namespace corvane::keys {
namespace {

// Every code point outside ASCII whose full upper-case mapping (SpecialCasing included) is all
// ASCII.
struct AsciiUpper {
  char32_t code_point;
  std::string_view upper;
};
constexpr AsciiUpper kAsciiUpper[] = {
    {0x00DF, "SS"},   // ß sharp s
    {0x0131, "I"},    // ı dotless i
    {0x017F, "S"},    // ſ long s
    {0xFB00, "FF"},   // ﬀ
    {0xFB01, "FI"},   // ﬁ
    {0xFB02, "FL"},   // ﬂ
    {0xFB03, "FFI"},  // ﬃ
    {0xFB04, "FFL"},  // ﬄ
    {0xFB05, "ST"},   // ﬅ long s t
    {0xFB06, "ST"},   // ﬆ
};

constexpr std::array<char, 128> make_ascii_upper() {
  std::array<char, 128> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    const auto c = static_cast<char>(i);
    table[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return table;
}
constexpr std::array<char, 128> kAsciiUpperTable = make_ascii_upper();

uint8_t byte_at(std::string_view text, size_t at) noexcept { return static_cast<uint8_t>(text[at]); }

}  // namespace

std::optional<char32_t> next_code_point(std::string_view text, size_t& at) noexcept {
  if (at >= text.size()) return std::nullopt;
  const uint8_t lead = byte_at(text, at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // The lead byte gives the sequence's length, its payload bits and the smallest value that
  // needs that length (a smaller one is an overlong form).
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte_at(text, at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  at += length;
  return value;
}

bool is_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:  // tab, LF, VT, FF, CR
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:  // space, NEL, NBSP, ogham
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:  // separators, narrow and wide
      return true;
    default: return c >= 0x2000 && c <= 0x200A;  // en quad to hair space
  }
}

std::optional<std::string_view> ascii_upper_case(char32_t c) noexcept {
  if (c < kAsciiUpperTable.size()) return std::string_view(&kAsciiUpperTable[c], 1);
  for (const AsciiUpper& entry : kAsciiUpper) {
    if (entry.code_point == c) return entry.upper;
  }
  return std::nullopt;
}

std::optional<std::string_view> trim_white_space(std::string_view text) noexcept {
  size_t begin = text.size();
  size_t end = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const auto c = next_code_point(text, at);
    if (!c) return std::nullopt;
    if (is_white_space(*c)) continue;
    if (begin == text.size()) begin = start;
    end = at;
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

}  // namespace corvane::keys
