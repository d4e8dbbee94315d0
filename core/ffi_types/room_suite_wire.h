#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "ffi_types/values.h"

// A room suite's case index on the boundary's wire: Classic is 1 and PostQuantum 2. The enum's own
// values are ciphersuite code points, so casting one would give the wrong index.
namespace corvane::ffi_types {

[[nodiscard]] constexpr std::uint32_t wire_index(RoomSuite suite) noexcept {
  return suite == RoomSuite::PostQuantum ? 2 : 1;
}

// The suite of a case index; "Invalid RoomSuite enum value: {index}" for any other index.
[[nodiscard]] inline std::expected<RoomSuite, std::string> room_suite_from_wire(std::uint32_t index) {
  switch (index) {
    case 1: return RoomSuite::Classic;
    case 2: return RoomSuite::PostQuantum;
    default: return std::unexpected("Invalid RoomSuite enum value: " + std::to_string(index));
  }
}

}  // namespace corvane::ffi_types
