#include "app/kit/http/Base64URL.h"

#include <array>

namespace corvane::app::kit::Base64URL {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The 6-bit value of a character in either alphabet, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-' || c == '+') return 62;
  if (c == '_' || c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = unsigned{bytes[i]} << 16 | unsigned{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[group >> shift & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned group = unsigned{bytes[i]} << 16;
    if (rest == 2) group |= unsigned{bytes[i + 1]} << 8;
    text.push_back(alphabet[group >> 18 & 63]);
    text.push_back(alphabet[group >> 12 & 63]);
    if (rest == 2) text.push_back(alphabet[group >> 6 & 63]);
  }
  return text;
}

std::optional<Bytes> decode(std::string_view text) {
  // Padded to whole groups of four, as the standard decoder wants them; only the last group may
  // end in "=" or "==".
  std::string padded(text);
  while (padded.size() % 4 != 0) padded.push_back('=');
  std::size_t padding = 0;
  if (!padded.empty() && padded.back() == '=') padding = padded[padded.size() - 2] == '=' ? 2 : 1;
  const std::string_view body = std::string_view(padded).substr(0, padded.size() - padding);

  Bytes bytes;
  bytes.reserve(body.size() / 4 * 3 + 2);
  unsigned group = 0;
  int bits = 0;
  for (const char c : body) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;  // also a "=" before the last group's end
    group = (group << 6 | static_cast<unsigned>(value)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits & 0xFF));
    }
  }
  return bytes;
}

}  // namespace corvane::app::kit::Base64URL
