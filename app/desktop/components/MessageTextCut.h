#pragma once
// How much of a message's text its row lays out. A row shows the start of a long text; the whole
// text is one click away ("Show more"), in a plain-text window.
#include <cstddef>
#include <string_view>

namespace corvane::app::desktop {

// The most characters of a message's text that a row shows.
inline constexpr std::size_t kShownMessageCharacters = 20'000;

struct ShownMessageText {
  std::string_view text;  // the start of the message's text, ending on a character boundary
  bool cut = false;       // the message goes on after it
};

// The first `limit` characters of UTF-8 text: code points, a broken sequence or a stray byte
// counting as one. Never ends inside a sequence, so a cut never splits a character.
ShownMessageText shownMessageText(std::string_view text, std::size_t limit = kShownMessageCharacters);

}  // namespace corvane::app::desktop
