#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace corvane::chat {

// The text elements of `array` in order, other elements skipped; nothing when `array` is absent
// or not an array.
[[nodiscard]] std::optional<std::vector<std::string>> json_array_strings(const json::Value* array);

}  // namespace corvane::chat
