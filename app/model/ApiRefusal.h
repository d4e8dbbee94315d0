#pragma once
// The sentence of a refused application request: the service's own "message", its first letter
// upper-cased, or a fixed text naming the status.
#include <string>

#include "app/kit/http/Bytes.h"

namespace corvane::app::model {

std::string apiRefusalText(int status, const kit::Bytes& body);

// The text with its first user-perceived character upper-cased (which may lengthen it, "ß" → "SS").
std::string upperCasedFirst(const std::string& text);

}  // namespace corvane::app::model
