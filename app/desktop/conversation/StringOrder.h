#pragma once
// Plain string comparison: code-point order. On UTF-8 text the byte order is the code-point order,
// so "🎉" (U+1F389) sorts before "👍" (U+1F44D); UTF-16 order would not always agree.
#include <string_view>

namespace corvane::app::desktop {

// True when `a` sorts before `b`; identical strings give false.
inline bool stringAscending(std::string_view a, std::string_view b) { return a < b; }

}  // namespace corvane::app::desktop
