/*
 * Formats emoji one text block at a time as Qt asks for it, with no state carried between blocks.
 */
#include "app/look/EmojiHighlighter.h"

#include "app/look/EmojiFont.h"

namespace corvane::app::look {

EmojiHighlighter::EmojiHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void EmojiHighlighter::highlightBlock(const QString& text) {
  for (const QTextLayout::FormatRange& range : emojiFormatRanges(text)) setFormat(range.start, range.length, range.format);
}

}  // namespace corvane::app::look
