#pragma once
// Follow-up flags as exchanged with "/me/flags": a flag on a room, or on one of its messages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

struct FollowUpFlag {
  std::string room;
  std::optional<std::string> msgId{};  // absent: the flag is on the room itself
  std::string at;                      // ISO 8601 text, kept as written

  bool operator==(const FollowUpFlag&) const = default;
  std::string json() const;
};

struct FollowUpFlags {
  std::vector<FollowUpFlag> flags;

  bool operator==(const FollowUpFlags&) const = default;
  std::string json() const;
};

Decoded<FollowUpFlag> decodeFollowUpFlag(std::string_view text);
Decoded<FollowUpFlags> decodeFollowUpFlags(std::string_view text);

}  // namespace corvane::app::model
