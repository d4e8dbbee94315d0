/*
 * Turns integers and byte strings into big-endian, length-prefixed form and back. The writer
 * appends to one buffer; a length too large to encode does not stop it but clears a flag, which
 * take_secret() checks at the end. The reader moves one position through its input, and its basic
 * reads advance only once they are sure to succeed. Both sides share a length format of one, two
 * or four bytes, in which the top two bits of the first byte give the size.
 */
#include "mls/codec/codec.h"

#include <array>
#include <cstring>

namespace corvane::mls {

namespace {

// The `Size` low bytes of `value`, most significant first.
template <size_t Size>
std::array<uint8_t, Size> big_endian(uint64_t value) {
  std::array<uint8_t, Size> out{};
  // Fills from the back: for 0x1234 in two bytes, 0x34 goes to out[1] first, then 0x12 to out[0].
  for (size_t i = 0; i < Size; ++i) out[Size - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

// The shortest variable-length encoding of `value` into `out`; its size, or 0 above kMaxVarint.
size_t encode_varint(uint64_t value, uint8_t* out) {
  if (value < (1u << 6)) {
    out[0] = static_cast<uint8_t>(value);
    return 1;
  }
  // The value fits in 14 bits, leaving the top two free for the prefix 01: 100 becomes 0x4064,
  // written as 40 64. The four-byte form sets the prefix 10 in the same way.
  if (value < (1u << 14)) {
    const auto encoded = big_endian<2>(0x4000 | value);
    std::memcpy(out, encoded.data(), encoded.size());
    return encoded.size();
  }
  if (value <= kMaxVarint) {
    const auto encoded = big_endian<4>(0x80000000u | value);
    std::memcpy(out, encoded.data(), encoded.size());
    return encoded.size();
  }
  // Zero can stand for failure because a real encoding takes at least one byte.
  return 0;
}

}  // namespace

void Writer::u16(uint16_t value) { raw(big_endian<2>(value)); }

void Writer::u32(uint32_t value) { raw(big_endian<4>(value)); }

void Writer::u64(uint64_t value) { raw(big_endian<8>(value)); }

void Writer::varint(uint64_t value) {
  uint8_t encoded[kLongestVarint];
  const size_t size = encode_varint(value, encoded);
  if (size == 0) ok_ = false;
  raw(ByteView(encoded, size));
}

void Writer::close_vector(size_t start) {
  // The items were written after four reserved bytes, but their length may need fewer. With ten
  // bytes of items, the length takes one byte, the items move from start + 4 to start + 1, and the
  // final resize cuts the three bytes left over.
  const size_t body_start = start + kLongestVarint;
  const size_t body_size = out_.size() - body_start;
  uint8_t length[kLongestVarint];
  const size_t length_size = encode_varint(body_size, length);
  // Too long to encode: the failure is recorded and the items stay unprefixed, as opaque() leaves them.
  if (length_size == 0) ok_ = false;
  uint8_t* const out = out_.data();
  std::memmove(out + start + length_size, out + body_start, body_size);
  if (length_size != 0) std::memcpy(out + start, length, length_size);
  out_.resize(start + length_size + body_size);
}

void Writer::opaque(ByteView bytes) {
  varint(bytes.size());
  raw(bytes);
}

Result<crypto::SecretBytes> Writer::take_secret() {
  if (!ok_) return fail(ErrorKind::Internal, "value is too long to encode");
  // Moved rather than copied, so the secret does not end up in a second buffer.
  return std::move(out_);
}

Result<uint8_t> Reader::u8() {
  if (remaining() < 1) return fail(ErrorKind::Malformed, "unexpected end of data");
  return bytes_[position_++];
}

Result<uint16_t> Reader::u16() {
  if (remaining() < 2) return fail(ErrorKind::Malformed, "unexpected end of data");
  const auto value = static_cast<uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
  position_ += 2;
  return value;
}

Result<uint32_t> Reader::u32() {
  if (remaining() < 4) return fail(ErrorKind::Malformed, "unexpected end of data");
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | bytes_[position_ + i];
  position_ += 4;
  return value;
}

Result<uint64_t> Reader::u64() {
  if (remaining() < 8) return fail(ErrorKind::Malformed, "unexpected end of data");
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value = value << 8 | bytes_[position_ + i];
  position_ += 8;
  return value;
}

Result<uint64_t> Reader::varint() {
  if (remaining() < 1) return fail(ErrorKind::Malformed, "unexpected end of data");
  const uint8_t first = bytes_[position_];
  const unsigned prefix = first >> 6;
  if (prefix == 3) return fail(ErrorKind::Malformed, "invalid variable-length integer prefix");
  // Prefixes 0, 1 and 2 stand for one, two and four bytes.
  const size_t size = size_t{1} << prefix;
  if (remaining() < size) return fail(ErrorKind::Malformed, "unexpected end of data");
  uint64_t value = first & 0x3f;
  for (size_t i = 1; i < size; ++i) value = value << 8 | bytes_[position_ + i];
  // RFC 9420 requires the shortest encoding.
  if ((size == 2 && value < (1u << 6)) || (size == 4 && value < (1u << 14))) {
    // For example, 40 05 decodes to 5, which fits in one byte, so it is refused; `position_` has
    // not moved yet.
    return fail(ErrorKind::Malformed, "variable-length integer is not minimally encoded");
  }
  position_ += size;
  return value;
}

Result<ByteView> Reader::raw(size_t size) {
  if (remaining() < size) return fail(ErrorKind::Malformed, "unexpected end of data");
  const ByteView view = bytes_.subspan(position_, size);
  position_ += size;
  return view;
}

Result<ByteView> Reader::opaque_view() {
  // varint() advances past the length when it succeeds, so the old position is kept to undo that
  // if the body turns out to be cut short.
  const size_t start = position_;
  auto length = varint();
  if (!length) return std::unexpected(length.error());
  if (*length > remaining()) {
    position_ = start;
    return fail(ErrorKind::Malformed, "vector length runs past the end of data");
  }
  return raw(static_cast<size_t>(*length));
}

Result<Bytes> Reader::opaque() {
  auto view = opaque_view();
  if (!view) return std::unexpected(view.error());
  return Bytes(view->begin(), view->end());
}

Status Reader::finish() const {
  if (!empty()) return fail(ErrorKind::Malformed, "trailing bytes after the value");
  return {};
}

}  // namespace corvane::mls
