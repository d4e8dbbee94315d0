/*
 * Converts bytes to base64 text and back in either form, with one encoder and one decoder that
 * write through a raw pointer. The buffer is sized beforehand by encoded_size or decoded_size, so
 * the same code fills ordinary and secret containers without growing them. Reading runs
 * strip_padding, decoded_size and decode in that order, and each of them can refuse the text. The
 * lookup tables are built at compile time and only read afterwards.
 */
#include "keys/base64.h"

#include <array>

namespace corvane::keys {
namespace {

constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

// Characters outside the alphabet keep 0xff, which cannot clash with a real value because those
// end at 63.
constexpr std::array<uint8_t, 256> make_values(std::string_view alphabet) {
  std::array<uint8_t, 256> values{};
  values.fill(kInvalid);
  for (size_t i = 0; i < alphabet.size(); ++i) values[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  return values;
}
constexpr std::array<uint8_t, 256> kUrlValues = make_values(kUrlAlphabet);
constexpr std::array<uint8_t, 256> kStandardValues = make_values(kStandardAlphabet);

// Both forms round up: 4 bytes give (4 + 2) / 3 * 4 = 8 characters padded and (16 + 2) / 3 = 6
// unpadded.
constexpr size_t encoded_size(size_t size, Base64Form form) noexcept {
  return form.padded ? (size + 2) / 3 * 4 : (size * 4 + 2) / 3;
}

// The caller provides encoded_size(in.size(), form) bytes at `out`.
void encode(crypto::ByteView in, Base64Form form, uint8_t* out) noexcept {
  const std::string_view alphabet = form.url_safe ? kUrlAlphabet : kStandardAlphabet;
  const auto letter = [&](uint32_t group, int shift) {
    return static_cast<uint8_t>(alphabet[(group >> shift) & 0x3f]);
  };
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out[o++] = letter(group, shift);
  }
  // One or two bytes are left, and zero bits fill up their group: the single byte 0xff gives the
  // values 63 and 48, "_w" in the URL-safe alphabet.
  const size_t rest = in.size() - i;
  if (rest == 0) return;
  uint32_t group = uint32_t{in[i]} << 16;
  if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
  out[o++] = letter(group, 18);
  out[o++] = letter(group, 12);
  if (rest == 2) out[o++] = letter(group, 6);
  if (form.padded) {
    if (rest == 1) out[o++] = '=';
    out[o] = '=';
  }
}

// The text without its padding, or nothing when the padding breaks the form's rule.
std::optional<crypto::ByteView> strip_padding(crypto::ByteView text, Base64Form form) noexcept {
  if (!form.padded) {
    while (!text.empty() && text.back() == '=') text = text.first(text.size() - 1);
    return text;
  }
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" come off. A third stays in the body, where decode refuses it as a character
  // outside the alphabet.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return text.first(text.size() - padding);
}

// The decoded size of an unpadded body, or nothing for a length no bytes encode to.
std::optional<size_t> decoded_size(size_t body) noexcept {
  // A single character over carries 6 bits, too few for a byte. Two over carry one byte and three
  // carry two, so 43 characters give 10 * 3 + 2 = 32 bytes.
  if (body % 4 == 1) return std::nullopt;
  return body / 4 * 3 + (body % 4 == 0 ? 0 : body % 4 - 1);
}

// Decodes an unpadded body into `out` (sized by decoded_size); false for a character outside the
// alphabet (an "=" inside the text among them) or unused bits that are not zero.
bool decode(crypto::ByteView body, Base64Form form, uint8_t* out) noexcept {
  const std::array<uint8_t, 256>& values = form.url_safe ? kUrlValues : kStandardValues;
  size_t o = 0;
  uint32_t buffer = 0;
  int bits = 0;
  for (const uint8_t c : body) {
    const uint8_t value = values[c];
    if (value == kInvalid) return false;
    buffer = (buffer << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<uint8_t>(buffer >> bits);
      // Drops the bits just written, so that only the unused tail reaches the final check: "_w"
      // leaves 0 and passes, while "_x" leaves 1 and is refused.
      buffer &= (1u << bits) - 1;
    }
  }
  // Whatever is left (2 or 4 bits) must be zero for the text to be the canonical encoding.
  return buffer == 0;
}

template <class Out>
std::optional<Out> decode_into(crypto::ByteView text, Base64Form form) {
  const auto body = strip_padding(text, form);
  if (!body) return std::nullopt;
  const auto size = decoded_size(body->size());
  if (!size) return std::nullopt;
  // Sized before decoding because decode writes through the pointer and cannot grow the container.
  Out out(*size);
  if (!decode(*body, form, out.data())) return std::nullopt;
  return out;
}

}  // namespace

std::string to_base64(crypto::ByteView bytes, Base64Form form) {
  std::string text(encoded_size(bytes.size(), form), '\0');
  encode(bytes, form, reinterpret_cast<uint8_t*>(text.data()));
  return text;
}

crypto::SecretBytes to_base64_secret(crypto::ByteView bytes, Base64Form form) {
  crypto::SecretBytes text(encoded_size(bytes.size(), form));
  encode(bytes, form, text.data());
  return text;
}

std::optional<crypto::Bytes> from_base64(std::string_view text, Base64Form form) {
  return decode_into<crypto::Bytes>(crypto::as_bytes(text), form);
}

std::optional<crypto::SecretBytes> from_base64_secret(crypto::ByteView text, Base64Form form) {
  return decode_into<crypto::SecretBytes>(text, form);
}

}  // namespace corvane::keys
