/*
 * Checks how a text is split into alternating emoji and text spans, which decide where the colour
 * font applies. A table of cases runs through emojiSpans and, with the same expectations, through
 * holdsEmoji, so the two cannot drift apart. A second test looks only at positions: the spans must
 * follow one another without gaps and cover the whole text. Positions and lengths count UTF-16
 * units, not characters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/look/EmojiRuns.h"

namespace corvane::app::look {
namespace {

// A run as its text (UTF-8) and whether it is emoji.
using Piece = std::pair<std::string, bool>;

// Cuts the text by its spans and turns each piece into UTF-8, so a failure prints readable text.
// An unpaired surrogate has no UTF-8 form and comes out as "?", which is why the lone surrogate
// case expects "?a".
std::vector<Piece> pieces(const QString& text) {
  std::vector<Piece> shown;
  for (const TextSpan& span : emojiSpans(text)) shown.emplace_back(text.mid(span.start, span.length).toStdString(), span.emoji);
  return shown;
}

struct SplitCase {
  const char* name;
  QString text;
  std::vector<Piece> expected;
};

TEST(LookEmojiRuns, SplitsTextIntoEmojiAndTextRuns) {
  // U+FE0F asks for the emoji form of a character and U+FE0E for its text form; hearts and smileys
  // that are text by default need the first. A keycap is emoji by its U+20E3, with or without the
  // selector, while a digit with only a selector stays text. A joiner counts as part of an emoji
  // only when another emoji follows it; otherwise it opens the next text span. Neighbouring emoji
  // share one span, so the three in a row give a single piece.
  const std::vector<SplitCase> cases = {
      {"empty", QString(), {}},
      {"plain text", QStringLiteral("hello, world"), {{"hello, world", false}}},
      {"emoji presentation", QString::fromUtf8("\U0001F602"), {{"\U0001F602", true}}},
      {"sleeping face in text", QString::fromUtf8("night \U0001F634!"),
       {{"night ", false}, {"\U0001F634", true}, {"!", false}}},
      {"heart with selector", QString::fromUtf8("\u2764\uFE0F"), {{"\u2764\uFE0F", true}}},
      {"heart alone is text", QString::fromUtf8("I \u2764 tea"), {{"I \u2764 tea", false}}},
      {"smiley alone is text", QString::fromUtf8("\u263A"), {{"\u263A", false}}},
      {"smiley with selector", QString::fromUtf8("\u263A\uFE0F"), {{"\u263A\uFE0F", true}}},
      {"text selector keeps text", QString::fromUtf8("\U0001F602\uFE0E"), {{"\U0001F602\uFE0E", false}}},
      {"copyright and trade mark", QString::fromUtf8("\u00A9 \u00AE \u2122"), {{"\u00A9 \u00AE \u2122", false}}},
      {"keycap with selector", QString::fromUtf8("1\uFE0F\u20E3"), {{"1\uFE0F\u20E3", true}}},
      {"keycap without selector", QString::fromUtf8("#\u20E3"), {{"#\u20E3", true}}},
      {"digits and hash are text", QStringLiteral("#1 * 2"), {{"#1 * 2", false}}},
      {"digit with selector only", QString::fromUtf8("1\uFE0F"), {{"1\uFE0F", false}}},
      {"family of four", QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
       {{"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", true}}},
      {"heart on fire", QString::fromUtf8("\u2764\uFE0F\u200D\U0001F525"), {{"\u2764\uFE0F\u200D\U0001F525", true}}},
      {"rainbow flag", QString::fromUtf8("\U0001F3F3\uFE0F\u200D\U0001F308"),
       {{"\U0001F3F3\uFE0F\u200D\U0001F308", true}}},
      {"two flags", QString::fromUtf8("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 ok"),
       {{"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", true}, {" ok", false}}},
      {"flag of Scotland", QString::fromUtf8("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"),
       {{"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", true}}},
      {"skin tone", QString::fromUtf8("\U0001F44D\U0001F3FD"), {{"\U0001F44D\U0001F3FD", true}}},
      {"skin tone on a text-presentation base", QString::fromUtf8("\u261D\U0001F3FD"), {{"\u261D\U0001F3FD", true}}},
      {"woman technologist with skin tone", QString::fromUtf8("\U0001F469\U0001F3FD\u200D\U0001F4BB"),
       {{"\U0001F469\U0001F3FD\u200D\U0001F4BB", true}}},
      {"joiner at the end stays text", QString::fromUtf8("\U0001F600\u200D"), {{"\U0001F600", true}, {"\u200D", false}}},
      {"joiner before text", QString::fromUtf8("\U0001F600\u200Dx"), {{"\U0001F600", true}, {"\u200Dx", false}}},
      {"mixed text", QString::fromUtf8("Hi \U0001F44B, peace \u270C\uFE0F and \u270C"),
       {{"Hi ", false}, {"\U0001F44B", true}, {", peace ", false}, {"\u270C\uFE0F", true}, {" and \u270C", false}}},
      {"adjacent emoji make one run", QString::fromUtf8("\U0001F525\u2728\u2705"), {{"\U0001F525\u2728\u2705", true}}},
      {"lone surrogate", QString(QChar(0xD83D)) + QStringLiteral("a"), {{"?a", false}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces(c.text), c.expected);
    // Derived from the expected pieces, so a new case needs no second answer. The empty text has
    // no pieces and therefore expects false.
    const bool anyEmoji = std::any_of(c.expected.begin(), c.expected.end(), [](const Piece& p) { return p.second; });
    EXPECT_EQ(holdsEmoji(c.text), anyEmoji);
  }
}

TEST(LookEmojiRuns, RunsCoverTheTextInOrder) {
  // The spans start at 0, 1, 3, 4, 6 and 7. The face, the heart with its selector and the flag
  // take 2, 2 and 4 units and the letters one each, which makes 11 in all.
  const QString text = QString::fromUtf8("a\U0001F602b\u2764\uFE0Fc\U0001F1EF\U0001F1F5");
  qsizetype next = 0;
  for (const TextSpan& span : emojiSpans(text)) {
    EXPECT_EQ(span.start, next);
    EXPECT_GT(span.length, 0);
    next = span.start + span.length;
  }
  // Catches a lost tail, and also an empty result, for which the loop would check nothing.
  EXPECT_EQ(next, text.size());
}

}  // namespace
}  // namespace corvane::app::look
