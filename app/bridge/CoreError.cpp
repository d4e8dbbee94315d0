/*
 * Decodes an i32 case index and a reason string into a throwable CoreError.
 */
#include "app/bridge/CoreError.h"

#include "app/bridge/BoundaryError.h"
#include "app/bridge/ValueReader.h"

namespace corvane::app::bridge {

std::exception_ptr liftCoreError(std::span<const std::uint8_t> encoded) {
  return std::make_exception_ptr(liftValue(encoded, [](ValueReader& reader) {
    // Any index but 1 throws out of liftValue, so nothing is returned.
    if (reader.readI32() != static_cast<std::int32_t>(CoreError::Kind::failed)) {
      throw BoundaryError::unexpectedEnumCase();
    }
    return CoreError::failed(reader.readString());
  }));
}

}  // namespace corvane::app::bridge
