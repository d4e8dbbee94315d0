#include "app/look/EmojiRuns.h"

#include <unicode/uchar.h>

namespace corvane::app::look {
namespace {

constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kKeycapMark = 0x20E3;
constexpr char32_t kFirstTag = 0xE0020;
constexpr char32_t kLastTag = 0xE007E;
constexpr char32_t kCancelTag = 0xE007F;

// The code point at `index` and where the next one begins; a lone surrogate reads as itself.
struct CodePoint {
  char32_t value = 0;
  qsizetype next = 0;
};

CodePoint codePointAt(QStringView text, qsizetype index) {
  const QChar first = text[index];
  if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
    return {QChar::surrogateToUcs4(first, text[index + 1]), index + 2};
  }
  return {first.unicode(), index + 1};
}

bool hasProperty(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0; }

bool isKeycapBase(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'#' || c == U'*'; }

// Where one emoji element that starts at `index` ends, or `index` when none starts there. The first
// element of a sequence must be shown as emoji by itself; one after a joiner need only be an emoji
// character.
qsizetype emojiElementEnd(QStringView text, qsizetype index, bool first) {
  const qsizetype size = text.size();
  const CodePoint base = codePointAt(text, index);
  qsizetype end = base.next;
  auto peek = [&](qsizetype at) -> char32_t { return at < size ? codePointAt(text, at).value : 0; };

  if (hasProperty(base.value, UCHAR_REGIONAL_INDICATOR)) {
    if (end < size && hasProperty(peek(end), UCHAR_REGIONAL_INDICATOR)) end = codePointAt(text, end).next;
    return end;
  }
  if (isKeycapBase(base.value)) {
    if (peek(end) == kEmojiSelector) end = codePointAt(text, end).next;
    return peek(end) == kKeycapMark ? codePointAt(text, end).next : index;
  }
  if (!hasProperty(base.value, UCHAR_EMOJI) && !hasProperty(base.value, UCHAR_EXTENDED_PICTOGRAPHIC)) return index;
  if (peek(end) == kTextSelector) return index;

  bool shownAsEmoji = !first || hasProperty(base.value, UCHAR_EMOJI_PRESENTATION);
  if (peek(end) == kEmojiSelector) {
    end = codePointAt(text, end).next;
    shownAsEmoji = true;
  }
  if (end < size && hasProperty(peek(end), UCHAR_EMOJI_MODIFIER) &&
      hasProperty(base.value, UCHAR_EMOJI_MODIFIER_BASE)) {
    end = codePointAt(text, end).next;
    shownAsEmoji = true;
  }
  if (peek(end) == kKeycapMark) {
    end = codePointAt(text, end).next;
    shownAsEmoji = true;
  }
  // A tag sequence (the flags of England, Scotland and Wales) runs to its cancel tag.
  qsizetype tagEnd = end;
  while (tagEnd < size && peek(tagEnd) >= kFirstTag && peek(tagEnd) <= kLastTag) tagEnd = codePointAt(text, tagEnd).next;
  if (tagEnd != end && peek(tagEnd) == kCancelTag) {
    end = codePointAt(text, tagEnd).next;
    shownAsEmoji = true;
  }
  return shownAsEmoji ? end : index;
}

// Where the emoji sequence that starts at `index` ends, or `index` when none starts there.
qsizetype emojiSequenceEnd(QStringView text, qsizetype index) {
  qsizetype end = emojiElementEnd(text, index, true);
  if (end == index) return index;
  while (end < text.size() && codePointAt(text, end).value == kJoiner) {
    const qsizetype afterJoiner = codePointAt(text, end).next;
    if (afterJoiner >= text.size()) break;
    const qsizetype next = emojiElementEnd(text, afterJoiner, false);
    if (next == afterJoiner) break;
    end = next;
  }
  return end;
}

}  // namespace

std::vector<TextSpan> emojiSpans(QStringView text) {
  std::vector<TextSpan> spans;
  auto extend = [&spans](qsizetype start, qsizetype end, bool emoji) {
    if (!spans.empty() && spans.back().emoji == emoji) {
      spans.back().length = end - spans.back().start;
    } else {
      spans.push_back({start, end - start, emoji});
    }
  };
  qsizetype index = 0;
  while (index < text.size()) {
    const qsizetype emojiEnd = emojiSequenceEnd(text, index);
    if (emojiEnd > index) {
      extend(index, emojiEnd, true);
      index = emojiEnd;
    } else {
      const qsizetype next = codePointAt(text, index).next;
      extend(index, next, false);
      index = next;
    }
  }
  return spans;
}

bool holdsEmoji(QStringView text) {
  for (qsizetype index = 0; index < text.size();) {
    if (emojiSequenceEnd(text, index) > index) return true;
    index = codePointAt(text, index).next;
  }
  return false;
}

}  // namespace corvane::app::look
