#pragma once
// Loaded text messages for the history's tests: line `seq`, msgId "m<seq>", from `user` at `at`.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/IsoDate.h"
#include "app/model/Line.h"
#include "app/model/Payload.h"

namespace corvane::app::desktop::testing {

inline model::Line historyTextLine(std::uint64_t seq, std::string user, std::optional<std::string> text,
                                   model::Instant at) {
  model::Line line;
  line.seq = seq;
  line.msgId = "m" + std::to_string(seq);
  line.user = std::move(user);
  line.at = at;
  model::Payload payload;
  payload.kind = "message";
  payload.text = std::move(text);
  line.payload = payload;
  return line;
}

}  // namespace corvane::app::desktop::testing
