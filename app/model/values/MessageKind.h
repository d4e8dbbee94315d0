#pragma once
// What a message payload is, read once from its "kind" text; an unknown kind keeps its text.
#include <array>
#include <cstdint>
#include <string_view>

#include "app/model/values/WireWord.h"

namespace corvane::app::model {

struct MessageKindWords {
  // `deletion` is the text "delete", `roomState` "room-state"; the others are spelled as named.
  enum Value : std::uint8_t { message, edit, deletion, reaction, roomState, system, poll, vote, ack, other };
  static constexpr std::array<std::string_view, other> spellings{"message", "edit", "delete", "reaction", "room-state",
                                                                 "system",  "poll", "vote",   "ack"};
};

using MessageKind = WireWord<MessageKindWords>;
extern template class WireWord<MessageKindWords>;

}  // namespace corvane::app::model
