#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::testing {

// The bytes of a text, as the tests write byte strings.
inline std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace corvane::testing
