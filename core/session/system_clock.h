#pragma once

#include <cstdint>

#include "groupbase/clock.h"

namespace corvane::session {

// The system clock in Unix milliseconds (0 before the Unix epoch). The exported room and
// key-package objects read it for the operations whose exported signatures take no time; this is
// the one place the session reads it.
std::int64_t system_unix_millis();

// The same clock as the rooms take it.
inline groupbase::Clock system_clock() { return &system_unix_millis; }

}  // namespace corvane::session
