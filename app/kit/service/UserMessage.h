#pragma once

#include <exception>
#include <string>

namespace corvane::app::kit {

// The one sentence a user reads for a failure. Every screen that shows an error uses it, and the
// chat transport gives it to the core as the reason of a request that got no answer.
//
// The core's own error gives its reason, in words for people (coreFailureSentence); an outdated
// application, an ended or missing sign-in, a cancelled sign-in and the two kinds of connection
// failure have fixed sentences; anything else gives its description. A sign-in or transport failure wrapped in another API error (other than
// an ended or cancelled sign-in) is not unwrapped: it gives the wrapper's description.
std::string userMessage(const std::exception_ptr& failure);
std::string userMessage(const std::exception& failure);

inline constexpr const char* tooOldSentence =
    "This version of Corvane Chat is too old. Update it to the latest version.";

}  // namespace corvane::app::kit
