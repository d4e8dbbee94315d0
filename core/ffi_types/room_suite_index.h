#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "ffi_types/values.h"

namespace corvane::ffi_types {

// A RoomSuite crosses the boundary as its case index, 1 for Classic and 2 for PostQuantum. The
// enumeration's own values are ciphersuite numbers, so the index is spelled out here rather than
// derived from them.
constexpr std::uint32_t room_suite_index(RoomSuite suite) noexcept {
  return suite == RoomSuite::PostQuantum ? 2 : 1;
}

// The suite of a case index; "Invalid RoomSuite enum value: {index}" for any other index.
inline std::expected<RoomSuite, std::string> room_suite_from_index(std::uint32_t index) {
  switch (index) {
    case 1:
      return RoomSuite::Classic;
    case 2:
      return RoomSuite::PostQuantum;
    default:
      return std::unexpected("Invalid RoomSuite enum value: " + std::to_string(index));
  }
}

}  // namespace corvane::ffi_types
