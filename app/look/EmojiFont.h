#pragma once
// The colour emoji font, and text whose emoji runs (EmojiRuns.h) are set in it: a font for widgets
// that show one emoji, character formats for laid-out text, and mark-up for rich text.
#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>
#include <QTextLayout>

namespace corvane::app::look {

// Debian's fonts-noto-color-emoji.
inline constexpr QLatin1StringView kColourEmojiFamily{"Noto Color Emoji"};

// The font with the colour emoji font before its own families: for a widget that shows emoji only
// (a picker cell, a reaction), so that text-presentation emoji ("❤") are in colour there too.
QFont emojiFont(const QFont& textFont);

// The character format of an emoji run: the colour emoji font, nothing else changed.
QTextCharFormat emojiCharFormat();

// The emoji runs of the text as format ranges, for a QTextLayout or a document's layout.
QList<QTextLayout::FormatRange> emojiFormatRanges(QStringView text);

// The text as rich-text mark-up that shows it literally, each emoji run in a span of the colour
// emoji font. Nothing in the text becomes mark-up; line breaks stay characters.
QString escapedEmojiMarkup(QStringView text);

}  // namespace corvane::app::look
