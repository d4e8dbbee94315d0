#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>

#include "app/bridge/BoundaryError.h"
#include "app/bridge/SessionRecords.h"

// The application's encoder of boundary values: big-endian integers, strings and byte strings with
// an i32 count, optionals with a tag byte, sequences with an i32 count. Every count is checked
// against the boundary's limit before anything of its value is written.
namespace corvane::app::bridge {

class ValueWriter {
 public:
  void writeU8(std::uint8_t value) { bytes_.push_back(value); }
  void writeI8(std::int8_t value) { writeU8(static_cast<std::uint8_t>(value)); }
  void writeU16(std::uint16_t value) { writeBigEndian(value, 2); }
  void writeU32(std::uint32_t value) { writeBigEndian(value, 4); }
  void writeI32(std::int32_t value) { writeBigEndian(static_cast<std::uint32_t>(value), 4); }
  void writeU64(std::uint64_t value) { writeBigEndian(value, 8); }
  void writeI64(std::int64_t value) { writeBigEndian(static_cast<std::uint64_t>(value), 8); }
  void writeBool(bool value) { writeU8(value ? 1 : 0); }

  // Throws ValueTooLargeError for 2^31 bytes or more, InvalidTextError for text that is not UTF-8.
  void writeString(std::string_view text);
  void writeBytes(std::span<const std::uint8_t> bytes);

  // An object's pointer value, carrying one reference that the reader takes over.
  void writePointer(const void* pointer) { writeU64(reinterpret_cast<std::uintptr_t>(pointer)); }

  template <class T, class WriteValue>
  void writeOptional(const std::optional<T>& value, WriteValue writeValue) {
    writeU8(value ? 1 : 0);
    if (value) writeValue(*this, *value);
  }

  // Throws ValueTooLargeError for 2^31 elements or more, before writing any of them.
  template <std::ranges::sized_range Range, class WriteElement>
  void writeSequence(const Range& elements, WriteElement writeElement) {
    writeCount(ValueTooLargeError::Subject::sequence, std::ranges::size(elements));
    for (const auto& element : elements) writeElement(*this, element);
  }

  // The encoded value; throws ValueTooLargeError when the whole buffer is 2^31 bytes or more.
  [[nodiscard]] Bytes take();

 private:
  void writeBigEndian(std::uint64_t value, int width);
  void writeCount(ValueTooLargeError::Subject subject, std::uint64_t count);

  Bytes bytes_;
};

}  // namespace corvane::app::bridge
