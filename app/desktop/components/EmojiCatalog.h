#pragma once
// The emoji picker's fixed set of 60 emoji in three titled sections, with their English search
// words, and the filter over them. Qt Core only.
#include <span>
#include <string_view>
#include <vector>

#include <QString>

namespace corvane::app::desktop {

struct EmojiEntry {
  std::string_view emoji;  // UTF-8, handed to the caller exactly as written
  std::string_view words;  // lower-case words, single spaces between them
};

struct EmojiSection {
  std::string_view name;
  std::span<const EmojiEntry> entries;
};

// "Smileys" (24), "Gestures" (12), "Symbols" (24), in the order offered.
std::span<const EmojiSection> emojiSections();

struct ShownEmojiSection {
  std::string_view name;
  std::vector<const EmojiEntry*> entries;
};

// Every section with the entries whose search words contain `filter` (as typed: not trimmed, not
// split), both lower-cased in the user's locale; all entries for an empty filter. Sections without
// a shown entry are left out.
std::vector<ShownEmojiSection> filteredEmoji(const QString& filter);

// The cell's accessible name: the entry's first search word.
QString emojiAccessibleName(const EmojiEntry& entry);

}  // namespace corvane::app::desktop
