#pragma once

#include <exception>
#include <string>

namespace corvane::app::kit {

// A failure as a log line may name it: the exception's own text for a standard exception (the
// kit's errors carry their display texts, never a secret), "an unknown failure" otherwise.
// Never throws.
std::string failureText(const std::exception_ptr& failure) noexcept;

}  // namespace corvane::app::kit
