#pragma once

#include <cstdint>
#include <optional>

#include "mls/types.h"

// The numbers a room counts with above the MLS layer, each its own type so that one cannot be
// passed for another.
namespace corvane::room {

// A room epoch number: the epoch base of the group the room holds plus the group's MLS epoch
// (mls::Epoch). Unlike the MLS epoch it goes on rising across successor groups and rejoins.
using RoomEpoch = mls::StrongInt<struct RoomEpochTag, uint64_t>;

// A room key's generation, numbered from 0 up to kMaxGeneration.
using Generation = mls::StrongInt<struct GenerationTag, uint64_t>;

// The largest room-key generation the room takes: one below the signed 64-bit maximum, so that the
// next generation, one higher, still fits the signed numbers that saved rooms and peers write.
// Generations off the wire are unsigned 64-bit; larger ones are ignored.
inline constexpr Generation kMaxGeneration{static_cast<uint64_t>(INT64_MAX - 1)};

// A generation off the wire or from a caller; none past kMaxGeneration.
[[nodiscard]] constexpr std::optional<Generation> generation_in_range(uint64_t number) noexcept {
  if (number > kMaxGeneration.value) return std::nullopt;
  return Generation{number};
}

}  // namespace corvane::room
