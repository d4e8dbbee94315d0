/*
 * Converts between bytes and base64 text, with one encoder and one strict decoder behind both the
 * plain and the secret variants. Each public function first computes the exact output size,
 * allocates that much, and then lets the shared routine write through a raw pointer. The routines
 * do no bounds checks on the output, so the size functions and the loops must agree.
 */
#include "room/base64.h"

#include <array>
#include <cstdint>

namespace corvane::room {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> make_values() {
  std::array<uint8_t, 256> values{};
  // Zero is the value of "A", so characters outside the alphabet need a marker of their own.
  values.fill(kInvalid);
  for (size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return values;
}
constexpr std::array<uint8_t, 256> kValues = make_values();

// Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
constexpr size_t encoded_size(size_t size) noexcept { return (size + 2) / 3 * 4; }

void encode(crypto::ByteView in, uint8_t* out) noexcept {
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // The bytes 4D 61 6E form 0x4D616E, which splits into 19, 22, 5, 46: "TWFu".
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out[o++] = static_cast<uint8_t>(kAlphabet[(group >> shift) & 0x3f]);
  }
  const size_t rest = in.size() - i;
  if (rest == 0) return;
  uint32_t group = uint32_t{in[i]} << 16;
  if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
  out[o++] = static_cast<uint8_t>(kAlphabet[(group >> 18) & 0x3f]);
  out[o++] = static_cast<uint8_t>(kAlphabet[(group >> 12) & 0x3f]);
  out[o++] = rest == 2 ? static_cast<uint8_t>(kAlphabet[(group >> 6) & 0x3f]) : uint8_t{'='};
  out[o] = '=';
}

// The decoded size of a well-formed text, or nothing.
std::optional<size_t> decoded_size(crypto::ByteView text) noexcept {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // A non-empty text has at least 4 characters here, so size - 2 is in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  return text.size() / 4 * 3 - padding;
}

// Decodes into `out` (sized by decoded_size); false for any character or padding out of place.
bool decode(crypto::ByteView text, uint8_t* out) noexcept {
  size_t o = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t group = 0;
    size_t pads = 0;
    for (size_t j = 0; j < 4; ++j) {
      const uint8_t c = text[i + j];
      // Elsewhere "=" falls through to the table, where it is invalid.
      if (c == '=' && last && j >= 2) {
        ++pads;
        continue;
      }
      const uint8_t value = kValues[c];
      if (value == kInvalid || pads != 0) return false;  // also a character after "="
      group |= uint32_t{value} << (18 - 6 * j);
    }
    // Bits that no output byte takes must be zero: "QQ==" gives 0x410000 and passes, "QR==" gives
    // 0x411000 and is refused.
    if ((pads == 1 && (group & 0xff) != 0) || (pads == 2 && (group & 0xffff) != 0)) return false;
    out[o++] = static_cast<uint8_t>(group >> 16);
    if (pads < 2) out[o++] = static_cast<uint8_t>(group >> 8);
    if (pads < 1) out[o++] = static_cast<uint8_t>(group);
  }
  return true;
}

}  // namespace

std::string to_base64(crypto::ByteView bytes) {
  std::string text(encoded_size(bytes.size()), '\0');
  encode(bytes, reinterpret_cast<uint8_t*>(text.data()));
  return text;
}

crypto::SecretBytes to_base64_secret(crypto::ByteView bytes) {
  crypto::SecretBytes text(encoded_size(bytes.size()));
  encode(bytes, text.data());
  return text;
}

std::optional<crypto::Bytes> from_base64(std::string_view text) {
  const crypto::ByteView view = crypto::as_bytes(text);
  const auto size = decoded_size(view);
  if (!size) return std::nullopt;
  crypto::Bytes out(*size);
  if (!decode(view, out.data())) return std::nullopt;
  return out;
}

std::optional<crypto::SecretBytes> from_base64_secret(crypto::ByteView text) {
  const auto size = decoded_size(text);
  if (!size) return std::nullopt;
  crypto::SecretBytes out(*size);
  if (!decode(text, out.data())) return std::nullopt;
  return out;
}

}  // namespace corvane::room
