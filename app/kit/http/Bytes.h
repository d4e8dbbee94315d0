#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace corvane::app::kit {

// Plain bytes of the kit's values and bodies.
using Bytes = std::vector<std::uint8_t>;

// An instant as seconds (with fractions) on the system clock, counted from 1970-01-01 UTC: wide
// enough for any number a token or a store may carry, without overflow.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

}  // namespace corvane::app::kit
