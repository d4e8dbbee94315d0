#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

// What the socket's frame handlers share: the answers to socket requests, each carrying the
// request's "id" when it had one.
namespace corvane::devservice {

// `frame` with the request's id, as compact text.
[[nodiscard]] std::string answer_frame(const std::optional<std::string>& id, json::Value::Object frame);
// An "error" answer with its code and message.
[[nodiscard]] std::string error_answer(const std::optional<std::string>& id, std::string code, std::string message);

}  // namespace corvane::devservice
