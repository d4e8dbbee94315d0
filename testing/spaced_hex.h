#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/hex.h"

namespace corvane::testing {

// Hex with spaces between bytes or groups of bytes, as encodings are written down.
inline std::vector<uint8_t> from_spaced_hex(std::string_view spaced) {
  std::string compact;
  for (const char c : spaced) {
    if (c != ' ') compact += c;
  }
  return from_hex(compact);
}

}  // namespace corvane::testing
