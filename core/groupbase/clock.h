#pragma once

#include <cstdint>
#include <functional>

namespace corvane::groupbase {

// Where a room reads the time, in Unix milliseconds, for what its callers hand it no time for:
// key-package lifetimes of candidates, a created group's own leaf and a sealed proposal's key
// package. The owner of the room decides what the time is: the chat client hands its transport's
// clock, the exported room objects the system clock, tests a fixed time. The core reads no clock
// of its own.
using Clock = std::function<std::int64_t()>;

// A clock that always reads `unix_millis`.
inline Clock fixed_clock(std::int64_t unix_millis) {
  return [unix_millis] { return unix_millis; };
}

}  // namespace corvane::groupbase
