#pragma once
// Test helper: a room log whose name, topic, icon and colour come from one room-state message.
#include <optional>
#include <string>
#include <utility>

#include "app/model/values/Payload.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::model::testing {

// The log after one room-state message, at sequence 1, that sets what is given.
inline RoomLog roomStateLog(std::optional<std::string> name, std::optional<std::string> topic,
                            std::optional<RoomIcon> icon, std::optional<std::string> color) {
  Payload state;
  state.kind = MessageKind::roomState;
  state.name = std::move(name);
  state.topic = std::move(topic);
  state.icon = std::move(icon);
  state.color = std::move(color);
  RoomLog log;
  log.apply(state, 1);
  return log;
}

}  // namespace corvane::app::model::testing
