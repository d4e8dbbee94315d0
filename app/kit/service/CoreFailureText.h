#pragma once
// The sentence a person reads for the core's failure texts that are words of the program or of the
// service rather than sentences: a refusal's code, "invalid message", the chat socket's state
// words, a request's status. A refusal's code never shows alone; a status shows inside a sentence;
// what the service said in a body does not show at all. Any other text is already meant to be
// read and comes back unchanged.
#include <string>
#include <string_view>

namespace corvane::app::kit {

std::string coreFailureSentence(std::string_view text);

}  // namespace corvane::app::kit
