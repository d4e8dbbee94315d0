/*
 * Keeps the emoji and their search words in constant tables and filters them by substring. Three
 * entry tables are gathered into kEmojiSections, which both emojiSections and filteredEmoji read,
 * so the whole set and the filtered one share one order. Results point into these tables instead
 * of copying entries, and stay valid for as long as the program runs.
 */
#include "app/desktop/components/EmojiCatalog.h"

#include <QLocale>

namespace corvane::app::desktop {
namespace {

// Each emoji as UTF-8 bytes, its code points in the comment.
constexpr EmojiEntry kSmileyEmoji[] = {
    {"\xF0\x9F\x98\x80", "grin smile happy"},  // U+1F600
    {"\xF0\x9F\x98\x84", "smile happy"},  // U+1F604
    {"\xF0\x9F\x98\x82", "joy laugh tears"},  // U+1F602
    {"\xF0\x9F\xA4\xA3", "rofl laugh"},  // U+1F923
    {"\xF0\x9F\x99\x82", "slight smile"},  // U+1F642
    {"\xF0\x9F\x98\x89", "wink"},  // U+1F609
    {"\xF0\x9F\x98\x8A", "blush smile"},  // U+1F60A
    {"\xF0\x9F\x98\x8D", "heart eyes love"},  // U+1F60D
    {"\xF0\x9F\x98\x98", "kiss"},  // U+1F618
    {"\xF0\x9F\x98\x8E", "cool sunglasses"},  // U+1F60E
    {"\xF0\x9F\xA4\x94", "thinking hmm"},  // U+1F914
    {"\xF0\x9F\xA4\xA8", "raised eyebrow"},  // U+1F928
    {"\xF0\x9F\x98\x90", "neutral"},  // U+1F610
    {"\xF0\x9F\x99\x84", "eye roll"},  // U+1F644
    {"\xF0\x9F\x98\x85", "sweat smile"},  // U+1F605
    {"\xF0\x9F\x98\xAC", "grimace"},  // U+1F62C
    {"\xF0\x9F\x98\xAE", "surprised wow"},  // U+1F62E
    {"\xF0\x9F\x98\xA2", "cry sad"},  // U+1F622
    {"\xF0\x9F\x98\xAD", "sob cry"},  // U+1F62D
    {"\xF0\x9F\x98\xA1", "angry mad"},  // U+1F621
    {"\xF0\x9F\xA4\xAF", "mind blown"},  // U+1F92F
    {"\xF0\x9F\xA5\xB3", "party celebrate"},  // U+1F973
    {"\xF0\x9F\x98\xB4", "sleep tired"},  // U+1F634
    {"\xF0\x9F\xA4\x9D", "handshake deal"},  // U+1F91D
};

// Where a sequence ends in U+FE0F, that variation selector asks for the colour presentation;
// without it the base character may be drawn as a plain text glyph.
constexpr EmojiEntry kGestureEmoji[] = {
    {"\xF0\x9F\x91\x8D", "thumbs up yes like"},  // U+1F44D
    {"\xF0\x9F\x91\x8E", "thumbs down no"},  // U+1F44E
    {"\xF0\x9F\x91\x8F", "clap applause"},  // U+1F44F
    {"\xF0\x9F\x99\x8C", "raised hands hooray"},  // U+1F64C
    {"\xF0\x9F\x99\x8F", "pray thanks please"},  // U+1F64F
    {"\xF0\x9F\x91\x8B", "wave hello bye"},  // U+1F44B
    {"\xF0\x9F\x92\xAA", "strong muscle"},  // U+1F4AA
    {"\xF0\x9F\x91\x80", "eyes look"},  // U+1F440
    {"\xF0\x9F\x99\x8B", "raise hand me"},  // U+1F64B
    {"\xF0\x9F\xA4\x9E", "fingers crossed luck"},  // U+1F91E
    {"\xF0\x9F\x91\x8C", "ok perfect"},  // U+1F44C
    {"\xE2\x9C\x8C\xEF\xB8\x8F", "peace victory"},  // U+270C U+FE0F
};

// The order of the words matters: emojiAccessibleName takes the first, so the rocket is announced
// as "rocket", while the filter searches them all.
constexpr EmojiEntry kSymbolEmoji[] = {
    {"\xE2\x9D\xA4\xEF\xB8\x8F", "heart love"},  // U+2764 U+FE0F
    {"\xF0\x9F\x94\xA5", "fire hot lit"},  // U+1F525
    {"\xE2\x9C\xA8", "sparkles"},  // U+2728
    {"\xF0\x9F\x8E\x89", "tada party celebrate"},  // U+1F389
    {"\xE2\x9C\x85", "check done yes"},  // U+2705
    {"\xE2\x9D\x8C", "cross no wrong"},  // U+274C
    {"\xE2\x9A\xA0\xEF\xB8\x8F", "warning"},  // U+26A0 U+FE0F
    {"\xE2\x9D\x97", "exclamation important"},  // U+2757
    {"\xE2\x9D\x93", "question"},  // U+2753
    {"\xF0\x9F\x92\xAF", "hundred perfect"},  // U+1F4AF
    {"\xE2\xAD\x90", "star"},  // U+2B50
    {"\xF0\x9F\x9A\x80", "rocket launch ship"},  // U+1F680
    {"\xF0\x9F\x92\xA1", "idea bulb"},  // U+1F4A1
    {"\xF0\x9F\x93\x8C", "pin"},  // U+1F4CC
    {"\xF0\x9F\x93\x8E", "paperclip attach"},  // U+1F4CE
    {"\xF0\x9F\x94\x92", "lock secure"},  // U+1F512
    {"\xF0\x9F\x90\x9B", "bug"},  // U+1F41B
    {"\xF0\x9F\x9B\xA0\xEF\xB8\x8F", "tools fix"},  // U+1F6E0 U+FE0F
    {"\xF0\x9F\x93\x88", "chart up growth"},  // U+1F4C8
    {"\xF0\x9F\x93\x89", "chart down"},  // U+1F4C9
    {"\xE2\x98\x95", "coffee"},  // U+2615
    {"\xF0\x9F\x8D\x95", "pizza"},  // U+1F355
    {"\xF0\x9F\x8E\xAF", "target goal"},  // U+1F3AF
    {"\xE2\x8F\xB0", "alarm time"},  // U+23F0
};

// Each span takes its length from its array, so an entry added to a table is picked up here
// without a count to change.
constexpr EmojiSection kEmojiSections[] = {
    {"Smileys", kSmileyEmoji},
    {"Gestures", kGestureEmoji},
    {"Symbols", kSymbolEmoji},
};

}  // namespace

std::span<const EmojiSection> emojiSections() { return kEmojiSections; }

// Matches anywhere in the words, not just at a word's start: "ok" finds "eyes look" and "ok
// perfect", both in Gestures, so one section with two entries comes back. Since nothing is
// trimmed, a single space matches the entries with two or more words and leaves out "wink".
std::vector<ShownEmojiSection> filteredEmoji(const QString& filter) {
  const QLocale locale;
  const QString needle = locale.toLower(filter);
  std::vector<ShownEmojiSection> shown;
  for (const EmojiSection& section : kEmojiSections) {
    ShownEmojiSection kept{section.name, {}};
    for (const EmojiEntry& entry : section.entries) {
      // The length is passed along because a string_view doesn't promise a terminating zero.
      const QString words = QString::fromUtf8(entry.words.data(), static_cast<qsizetype>(entry.words.size()));
      // The address is kept, so the loop variable must stay a reference into the table; a copy
      // would leave the pointer dangling.
      if (needle.isEmpty() || locale.toLower(words).contains(needle)) kept.entries.push_back(&entry);
    }
    // Dropping empty sections here means that an empty result stands for no match at all, which
    // the picker uses to show its notice.
    if (!kept.entries.empty()) shown.push_back(std::move(kept));
  }
  return shown;
}

QString emojiAccessibleName(const EmojiEntry& entry) {
  // For a single word, find returns npos and substr then takes everything: "wink" stays "wink",
  // while "grin smile happy" gives "grin".
  const std::string_view first = entry.words.substr(0, entry.words.find(' '));
  return QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
}

}  // namespace corvane::app::desktop
