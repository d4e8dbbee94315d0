#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/bridge/BoundaryError.h"
#include "app/bridge/SessionRecords.h"

// The application's decoder of boundary values, reading a buffer in place. Every failure throws
// BoundaryError: a read past the end (also for a negative count, which no writer produces) is
// bufferOverflow, a bad optional tag unexpectedOptionalTag. Nothing is allocated from a count
// before the bytes it announces are there.
namespace corvane::app::bridge {

class ValueReader {
 public:
  explicit ValueReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The reader borrows its bytes: a temporary would be gone before the first read.
  explicit ValueReader(Bytes&&) = delete;

  [[nodiscard]] std::uint8_t readU8() { return static_cast<std::uint8_t>(readBigEndian(1)); }
  [[nodiscard]] std::int8_t readI8() { return static_cast<std::int8_t>(readU8()); }
  [[nodiscard]] std::uint16_t readU16() { return static_cast<std::uint16_t>(readBigEndian(2)); }
  [[nodiscard]] std::uint32_t readU32() { return static_cast<std::uint32_t>(readBigEndian(4)); }
  [[nodiscard]] std::int32_t readI32() { return static_cast<std::int32_t>(readU32()); }
  [[nodiscard]] std::uint64_t readU64() { return readBigEndian(8); }
  [[nodiscard]] std::int64_t readI64() { return static_cast<std::int64_t>(readU64()); }
  // Any non-zero byte is true.
  [[nodiscard]] bool readBool() { return readU8() != 0; }

  [[nodiscard]] std::string readString();
  [[nodiscard]] Bytes readBytes();
  // An object's pointer value; 0 throws unexpectedNullPointer.
  [[nodiscard]] void* readPointer();

  // A sequence's element count, at most the bytes left (every element takes at least one byte).
  [[nodiscard]] std::size_t readCount();

  template <class ReadValue>
  [[nodiscard]] auto readOptional(ReadValue readValue) -> std::optional<decltype(readValue(*this))> {
    switch (readU8()) {
      case 0: return std::nullopt;
      case 1: return readValue(*this);
      default: throw BoundaryError::unexpectedOptionalTag();
    }
  }

  template <class ReadElement>
  [[nodiscard]] auto readSequence(ReadElement readElement) -> std::vector<decltype(readElement(*this))> {
    const std::size_t count = readCount();
    std::vector<decltype(readElement(*this))> elements;
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) elements.push_back(readElement(*this));
    return elements;
  }

  [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - offset_; }
  // Throws incompleteData when bytes are left.
  void finish() const;

 private:
  std::uint64_t readBigEndian(std::size_t width);
  std::span<const std::uint8_t> take(std::size_t count);
  std::size_t readLength();

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// Decodes one value that must fill the whole buffer.
template <class ReadValue>
[[nodiscard]] auto liftValue(std::span<const std::uint8_t> bytes, ReadValue readValue) {
  ValueReader reader(bytes);
  auto value = readValue(reader);
  reader.finish();
  return value;
}

}  // namespace corvane::app::bridge
