/*
 * Decodes big-endian values from a borrowed buffer: every read goes through take, which checks the
 * bounds first, so a read that runs short throws before moving offset_.
 */
#include "app/bridge/ValueReader.h"

namespace corvane::app::bridge {

std::span<const std::uint8_t> ValueReader::take(std::size_t count) {
  if (count > remaining()) throw BoundaryError::bufferOverflow();
  const auto taken = bytes_.subspan(offset_, count);
  offset_ += count;
  return taken;
}

std::uint64_t ValueReader::readBigEndian(std::size_t width) {
  std::uint64_t value = 0;
  // The bytes 01 02 give (1 << 8) | 2 = 258; a width above 8 would shift the first bytes out.
  for (const std::uint8_t byte : take(width)) value = (value << 8) | byte;
  return value;
}

std::size_t ValueReader::readLength() {
  const std::int32_t count = readI32();
  if (count < 0) throw BoundaryError::bufferOverflow();
  return static_cast<std::size_t>(count);
}

std::size_t ValueReader::readCount() {
  const std::size_t count = readLength();
  if (count > remaining()) throw BoundaryError::bufferOverflow();
  return count;
}

std::string ValueReader::readString() {
  // readLength moves past the four count bytes first; take then checks the length against what is
  // left.
  const auto bytes = take(readLength());
  return {bytes.begin(), bytes.end()};
}

Bytes ValueReader::readBytes() {
  const auto bytes = take(readLength());
  return {bytes.begin(), bytes.end()};
}

void* ValueReader::readPointer() {
  const std::uint64_t value = readU64();
  if (value == 0) throw BoundaryError::unexpectedNullPointer();
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

void ValueReader::finish() const {
  if (remaining() != 0) throw BoundaryError::incompleteData();
}

}  // namespace corvane::app::bridge
