/*
 * Appends values to bytes_, most significant byte first and each count ahead of its bytes, until
 * take hands the buffer over.
 */
#include "app/bridge/ValueWriter.h"

#include <utility>

namespace corvane::app::bridge {

void ValueWriter::writeBigEndian(std::uint64_t value, int width) {
  // Width 2 shifts by 8, then by 0: 258 is written as 01 02.
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void ValueWriter::writeCount(ValueTooLargeError::Subject subject, std::uint64_t count) {
  checkBoundaryCount(subject, count);
  writeI32(static_cast<std::int32_t>(count));
}

void ValueWriter::writeString(std::string_view text) {
  // Both checks come before writeCount, so refused text leaves bytes_ unchanged.
  checkBoundaryCount(ValueTooLargeError::Subject::string, text.size());
  checkBoundaryText(text);
  writeCount(ValueTooLargeError::Subject::string, text.size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void ValueWriter::writeBytes(std::span<const std::uint8_t> bytes) {
  writeCount(ValueTooLargeError::Subject::bytes, bytes.size());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

Bytes ValueWriter::take() {
  checkBoundaryCount(ValueTooLargeError::Subject::buffer, bytes_.size());
  // The exchange leaves bytes_ empty, so the writer can start another value.
  return std::exchange(bytes_, {});
}

}  // namespace corvane::app::bridge
