/*
 * Converts bytes to base64 and back, three bytes to four characters, each group passing through
 * one 24-bit integer. The decoder gives up on the whole text at the first character that does not
 * fit, so a caller gets the complete bytes or nothing. Empty text decodes to an empty vector,
 * which is not a failure.
 */
#include "app/lock/StrictBase64.h"

#include <array>

namespace corvane::app::lock {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups: 16 bytes take 18 / 3 * 4 = 24 characters, 32 bytes take 44.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    const std::uint32_t group = (std::uint32_t{bytes[at]} << 16) | (left > 1 ? std::uint32_t{bytes[at + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[at + 2]} : 0);
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 63] : '=');
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::array<int, 4> values{};
    int padding = 0;
    for (std::size_t index = 0; index < 4; ++index) {
      const char c = text[at + index];
      if (c == '=') {
        // Padding only closes the last group, in its last one or two places.
        if (!last || index < 2) return std::nullopt;
        ++padding;
        continue;
      }
      // Refuses "AA=A", whose "=" stands in an allowed place but is followed by a character.
      if (padding > 0) return std::nullopt;
      values[index] = sextet(c);
      if (values[index] < 0) return std::nullopt;
    }
    // Padded places are still 0 from the initialisation, so the shifts hold for a short group too.
    // "TQ==" gives 19 and 16, the group 0x4D0000, and with two paddings only the byte 0x4D is
    // kept.
    const std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                                (static_cast<std::uint32_t>(values[1]) << 12) |
                                (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

}  // namespace corvane::app::lock
