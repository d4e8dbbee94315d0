#pragma once
// How a feature has the room list read again after it changed the rooms (a room made, a room left):
// the refresh reports its own failures, so its answer is only awaited.
#include <functional>

#include "app/async/Task.h"
#include "app/model/Failure.h"

namespace corvane::app::model {

using RoomsRefresh = std::function<async::Task<Done>()>;

}  // namespace corvane::app::model
