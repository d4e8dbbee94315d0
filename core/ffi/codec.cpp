/*
 * Turns values into the boundary's big-endian bytes and back. Every read passes through
 * Reader::take, which checks the remaining bytes before it moves the position, so reads must
 * follow the order of the writes. Variable-sized values read their i32 prefix first and then that
 * many bytes; the Writer methods append to one growing buffer.
 */
#include "ffi/codec.h"

#include <array>

namespace corvane::ffi {

namespace {

// Folds the bytes in from the most significant end: 01 02 gives 1, then 1 * 256 + 2 = 258. The
// width comes from the caller, which must pass exactly sizeof(T) bytes. Gathering in the unsigned
// type keeps the shifts off a sign bit; FF FF FF FE becomes -2 only in the final cast to int32_t.
template <class T>
T read_big_endian(crypto::ByteView bytes) {
  using U = std::make_unsigned_t<T>;
  U value = 0;
  for (std::uint8_t byte : bytes) value = static_cast<U>((value << 8) | byte);
  return static_cast<T>(value);
}

template <class T>
void write_big_endian(crypto::SecretBytes& out, T value) {
  using U = std::make_unsigned_t<T>;
  std::array<std::uint8_t, sizeof(T)> bytes{};
  auto bits = static_cast<U>(value);
  // Fills from the last byte back, so 258 as a uint16_t stores 02 and then 01 before it. The test
  // runs before the decrement, which lets the unsigned index reach 0 without wrapping.
  for (std::size_t i = sizeof(T); i-- > 0;) {
    bytes[i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits = static_cast<U>(bits >> 8);
  }
  out.append(bytes);
}

}  // namespace

crypto::ByteView Reader::take(std::size_t count) {
  // Comparing with what remains, not adding count to the position, cannot overflow for a huge
  // count.
  if (remaining() < count) {
    throw LiftError("not enough bytes remaining in buffer (" + std::to_string(remaining()) + " < " +
                    std::to_string(count) + ")");
  }
  crypto::ByteView taken = bytes_.subspan(position_, count);
  position_ += count;
  return taken;
}

std::uint8_t Reader::u8() { return take(1)[0]; }
std::uint16_t Reader::u16() { return read_big_endian<std::uint16_t>(take(2)); }
std::uint32_t Reader::u32() { return read_big_endian<std::uint32_t>(take(4)); }
std::int32_t Reader::i32() { return read_big_endian<std::int32_t>(take(4)); }
std::uint64_t Reader::u64() { return read_big_endian<std::uint64_t>(take(8)); }
std::int64_t Reader::i64() { return read_big_endian<std::int64_t>(take(8)); }

bool Reader::boolean() {
  switch (u8()) {
    case 0: return false;
    case 1: return true;
    default: throw LiftError("unexpected byte for Boolean");
  }
}

bool Reader::option_tag() {
  switch (u8()) {
    case 0: return false;
    case 1: return true;
    default: throw LiftError("unexpected tag byte for Option");
  }
}

// A byte count: never negative, and the bytes must be there before anything is allocated.
std::size_t Reader::length() {
  const std::int32_t count = i32();
  if (count < 0) throw LiftError("negative length in buffer: " + std::to_string(count));
  // Converted only after the sign check, since -1 would become a huge size_t.
  const auto needed = static_cast<std::size_t>(count);
  if (remaining() < needed) {
    throw LiftError("not enough bytes remaining in buffer (" + std::to_string(remaining()) + " < " +
                    std::to_string(needed) + ")");
  }
  return needed;
}

std::string Reader::string() {
  crypto::ByteView text = take(length());
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

crypto::Bytes Reader::bytes() {
  crypto::ByteView data = take(length());
  return {data.begin(), data.end()};
}

crypto::SecretBytes Reader::secret_bytes() { return crypto::SecretBytes(take(length())); }

std::size_t Reader::count() {
  const std::int32_t count = i32();
  if (count < 0) throw LiftError("negative count in buffer: " + std::to_string(count));
  const auto elements = static_cast<std::size_t>(count);
  // Passing this is only a lower bound; the elements' own reads still check their bytes.
  if (remaining() < elements) {
    throw LiftError("not enough bytes remaining in buffer (" + std::to_string(remaining()) + " < " +
                    std::to_string(elements) + ")");
  }
  return elements;
}

void Reader::finish() const {
  if (remaining() != 0) {
    throw LiftError("junk data left in buffer after lifting (count: " + std::to_string(remaining()) + ")");
  }
}

void Writer::u8(std::uint8_t value) { out_.append(crypto::ByteView(&value, 1)); }
void Writer::u16(std::uint16_t value) { write_big_endian(out_, value); }
void Writer::u32(std::uint32_t value) { write_big_endian(out_, value); }
void Writer::i32(std::int32_t value) { write_big_endian(out_, value); }
void Writer::u64(std::uint64_t value) { write_big_endian(out_, value); }
void Writer::i64(std::int64_t value) { write_big_endian(out_, value); }

void Writer::count(std::size_t elements) {
  // Checked before the cast: 0x7FFFFFFF passes, while 0x80000000 would become a negative i32 that
  // Reader::count refuses.
  if (elements > kMaxCount) {
    throw LowerError("a value of " + std::to_string(elements) + " elements is too large to cross (2^31 or more)");
  }
  i32(static_cast<std::int32_t>(elements));
}

void Writer::counted(crypto::ByteView data) {
  // Refused before the prefix is written, so the buffer stays unchanged; empty data writes just a
  // zero prefix.
  if (data.size() > kMaxCount) {
    throw LowerError("a value of " + std::to_string(data.size()) + " bytes is too large to cross (2^31 or more)");
  }
  i32(static_cast<std::int32_t>(data.size()));
  out_.append(data);
}

}  // namespace corvane::ffi
