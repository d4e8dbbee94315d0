/*
 * Writes parts as length-prefixed byte strings and reads them back from front to back. As each
 * length comes before its bytes, a part may hold any bytes without a separator or escaping.
 */
#include "keys/frame.h"

namespace corvane::keys {
namespace {

constexpr size_t kLengthSize = 4;

void put_length(Bytes& out, size_t length) {
  // Every part the core frames is far below 4 GiB; the length field cannot carry more.
  const auto value = static_cast<uint32_t>(length);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t read_length(ByteView bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
}

}  // namespace

Bytes frame(std::span<const FramePart> parts) {
  size_t total = 0;
  for (const FramePart& part : parts) total += kLengthSize + part.bytes().size();
  Bytes out;
  out.reserve(total);
  for (const FramePart& part : parts) {
    put_length(out, part.bytes().size());
    out.insert(out.end(), part.bytes().begin(), part.bytes().end());
  }
  return out;
}

Bytes frame(std::initializer_list<FramePart> parts) {
  return frame(std::span<const FramePart>(parts.begin(), parts.size()));
}

// Empty input is a valid frame of no parts and gives an empty list. The returned parts are copies,
// so they outlive the input.
std::optional<std::vector<Bytes>> unframe(ByteView bytes) {
  std::vector<Bytes> parts;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t remaining = bytes.size() - at;
    if (remaining < kLengthSize) return std::nullopt;
    const size_t length = read_length(bytes, at);
    // Subtracting from what remains, rather than adding to `at`, avoids overflow for a huge
    // length; the check above keeps the subtraction from wrapping.
    if (length > remaining - kLengthSize) return std::nullopt;
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at + kLengthSize);
    parts.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(length));
    at += kLengthSize + length;
  }
  return parts;
}

}  // namespace corvane::keys
