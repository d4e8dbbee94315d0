#pragma once
// The sentence a refused application request shows: the service's own "message", else a generic
// text with the status.
#include <string>
#include <string_view>

namespace corvane::app::model {

// The answer's JSON object's string "message" with its first character upper-cased (the rest
// unchanged, an empty message gives an empty text); for any other body "That didn't work (<status>).".
std::string refusalText(int status, std::string_view body);

// True for a status that reports success (200 to 299).
constexpr bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace corvane::app::model
