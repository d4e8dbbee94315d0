#pragma once

#include <string_view>

#include "chat/error.h"
#include "json/value.h"

namespace corvane::chat {

// `text` read as exactly one JSON value with nothing but whitespace after it; otherwise State
// "{what} isn't JSON". Reads the JSON texts the application hands in ("payload", "members", …).
[[nodiscard]] Result<json::Value> parse(std::string_view text, std::string_view what);

}  // namespace corvane::chat
