#pragma once
// Where a text holds emoji. The text font of the desktop has outline glyphs for many emoji (☺, ❤,
// even 😂) and Qt 6.4 takes them from it; the screens draw the emoji runs found here from the
// colour emoji font instead (EmojiFont.h).
#include <vector>

#include <QString>
#include <QStringView>

namespace corvane::app::look {

struct TextSpan {
  qsizetype start = 0;   // in UTF-16 code units
  qsizetype length = 0;
  bool emoji = false;

  bool operator==(const TextSpan&) const = default;
};

// The text as alternating runs of emoji and other text, covering it in order; none for an empty text.
// An emoji run holds whole emoji sequences as Unicode's emoji standard reads them: a character of
// emoji presentation, or of text presentation followed by U+FE0F, with its skin tone, keycap mark
// and tags, joined by U+200D to the next; a pair of regional indicators (a flag). A character of
// text presentation standing alone ("❤", "©", "1") is text, and so is any character followed by
// U+FE0E.
std::vector<TextSpan> emojiSpans(QStringView text);

// Whether any run of the text is emoji.
bool holdsEmoji(QStringView text);

}  // namespace corvane::app::look
