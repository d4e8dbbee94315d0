// Text shown inside a debug description, the way a value is printed in a case's parentheses.
#pragma once

#include <string>

namespace corvane::app::bridge {

// The text as a quoted literal: quotes, backslashes and control characters escaped, so that a
// description always reads as one line.
std::string quotedText(const std::string& text);

}  // namespace corvane::app::bridge
