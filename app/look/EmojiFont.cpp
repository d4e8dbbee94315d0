/*
 * Carries the emoji runs of a text into Qt's two ways of styling it: format ranges for laid-out
 * text and escaped mark-up for rich text. Both name the same font family and leave other text in
 * its own font.
 */
#include "app/look/EmojiFont.h"

#include "app/look/EmojiRuns.h"

namespace corvane::app::look {

QFont emojiFont(const QFont& textFont) {
  QFont font = textFont;
  QStringList families{QString(kColourEmojiFamily)};
  // The font's own families follow the emoji one, so characters that the emoji font lacks still
  // find their usual glyphs.
  families += textFont.families().isEmpty() ? QStringList{textFont.family()} : textFont.families();
  font.setFamilies(families);
  return font;
}

QTextCharFormat emojiCharFormat() {
  QTextCharFormat format;
  format.setFontFamilies(QStringList{QString(kColourEmojiFamily)});
  return format;
}

QList<QTextLayout::FormatRange> emojiFormatRanges(QStringView text) {
  QList<QTextLayout::FormatRange> ranges;
  const QTextCharFormat format = emojiCharFormat();
  for (const TextSpan& span : emojiSpans(text)) {
    if (!span.emoji) continue;
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(span.start);
    range.length = static_cast<int>(span.length);
    range.format = format;
    ranges.push_back(range);
  }
  return ranges;
}

QString escapedEmojiMarkup(QStringView text) {
  const QString emojiSpanOpen = QStringLiteral("<span style=\"font-family:'%1'\">").arg(kColourEmojiFamily);
  QString markup;
  for (const TextSpan& span : emojiSpans(text)) {
    // Each span is cut out before it is escaped; escaping the whole text first would shift the
    // offsets, as "&" grows to five characters.
    const QString escaped = text.mid(span.start, span.length).toString().toHtmlEscaped();
    if (span.emoji) {
      markup += emojiSpanOpen + escaped + QStringLiteral("</span>");
    } else {
      markup += escaped;
    }
  }
  return markup;
}

}  // namespace corvane::app::look
