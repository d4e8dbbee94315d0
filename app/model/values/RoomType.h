#pragma once
// What kind of conversation a room is, read once from the room list's "type" text. An unknown type
// keeps its text; such a room shows only where every room shows.
#include <array>
#include <cstdint>
#include <string_view>

#include "app/model/values/WireWord.h"

namespace corvane::app::model {

struct RoomTypeWords {
  enum Value : std::uint8_t { dm, group, channel, linked, other };
  static constexpr std::array<std::string_view, other> spellings{"dm", "group", "channel", "linked"};
};

using RoomType = WireWord<RoomTypeWords>;
extern template class WireWord<RoomTypeWords>;

}  // namespace corvane::app::model
