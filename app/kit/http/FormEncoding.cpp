/*
 * Writes name and value pairs as a form body. encode() sends each name and value through
 * percentEncode, which walks the text one UTF-8 sequence at a time and either copies the sequence
 * whole or escapes each of its bytes. A "&" or "=" inside a value is escaped, so the bare ones
 * only separate: ("a", "1"), ("b", "x&y") gives "a=1&b=x%26y".
 */
#include "app/kit/http/FormEncoding.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "app/kit/http/UnicodeCategories.h"

namespace corvane::app::kit::FormEncoding {

namespace {

// Length of the valid UTF-8 sequence at `at` and its code point; 0 when there is none.
std::size_t readCodePoint(std::string_view text, std::size_t at, char32_t& point) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the loop below must not read past
  // that end.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
    point = point << 6 | (byte(at + i) & 0x3Fu);
  }
  // Refuses overlong forms (C0 80 would give 0, below 0x80), values past Unicode's end and
  // surrogates.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

bool keptAsIs(char32_t point) {
  return point == U'-' || point == U'.' || point == U'_' || point == U'~' || isLetterMarkOrNumber(point);
}

void escape(std::string& out, std::uint8_t byte) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(hex[byte >> 4]);
  out.push_back(hex[byte & 15]);
}

}  // namespace

std::string percentEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = 0;
    const std::size_t length = readCodePoint(text, at, point);
    if (length == 0) {
      escape(out, static_cast<std::uint8_t>(text[at]));
      // Moving on by one byte lets the reading recover at once: FF 61 becomes "%FFa".
      ++at;
      continue;
    }
    if (keptAsIs(point)) {
      out.append(text.substr(at, length));
    } else {
      for (std::size_t i = 0; i < length; ++i) escape(out, static_cast<std::uint8_t>(text[at + i]));
    }
    at += length;
  }
  return out;
}

Bytes encode(const Pairs& pairs) {
  std::string body;
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!std::exchange(first, false)) body.push_back('&');
    body += percentEncode(name);
    body.push_back('=');
    body += percentEncode(value);
  }
  return Bytes(body.begin(), body.end());
}

}  // namespace corvane::app::kit::FormEncoding
