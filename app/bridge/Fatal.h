#pragma once

#include <string_view>

namespace corvane::app::bridge {

// Ends the process with a fatal error that reports `message` on standard error. Used where the
// boundary's contract is broken beyond what a caller could handle: a mismatched core, a failed
// clone or buffer operation, a status that can only mean cancellation.
[[noreturn]] void stopApplication(std::string_view message);

}  // namespace corvane::app::bridge
