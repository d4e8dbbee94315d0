/*
 * Reads the wall clock as whole milliseconds, so setting the clock back can make a later reading
 * smaller.
 */
#include "session/system_clock.h"

#include <chrono>

namespace corvane::session {

std::int64_t system_unix_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

}  // namespace corvane::session
