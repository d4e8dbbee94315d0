#pragma once
// The text of HTML with its tags left out: what checks of cutting or rewriting an article compare
// (its tests and its fuzz target).
#include <string>
#include <string_view>

namespace corvane::app::help::testing {

inline std::string htmlText(std::string_view html) {
  std::string text;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') inTag = false;
  }
  return text;
}

}  // namespace corvane::app::help::testing
