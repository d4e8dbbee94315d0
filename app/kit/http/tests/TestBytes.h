#pragma once

#include <string>
#include <string_view>

#include "app/kit/http/Bytes.h"

// Texts as bytes and back, for the kit's tests.
namespace corvane::app::kit {

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace corvane::app::kit
