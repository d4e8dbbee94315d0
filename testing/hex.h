#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// Decodes lower- or upper-case hex; fails the calling test (and returns empty) on bad input.
std::vector<uint8_t> from_hex(std::string_view hex);
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace corvane::testing
