#pragma once

#include <exception>
#include <optional>
#include <string>

namespace corvane::app::platform {

// The report message of the API client's errors, for reportMessage: "APIError.server 404
// NOT_FOUND: gone" (code and message only when present), otherwise "APIError." and the case's
// name with its values in parentheses ("APIError.updateRequired", "APIError.decoding(\"…\")").
// Absent for any other error.
std::optional<std::string> describeAPIError(const std::exception_ptr& error);

}  // namespace corvane::app::platform
