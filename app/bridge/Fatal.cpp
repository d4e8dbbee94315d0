/*
 * Prints the message by its length, since a string_view need not be null-terminated, then aborts
 * without running destructors.
 */
#include "app/bridge/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::app::bridge {

void stopApplication(std::string_view message) {
  std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace corvane::app::bridge
