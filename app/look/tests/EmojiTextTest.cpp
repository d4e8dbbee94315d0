/*
 * Checks that emoji reach the screen in the colour font on each path text can take: a painted
 * line, a message's rich text, an edited document, a label and a font for emoji alone. Painting is
 * judged by counting coloured pixels in an off-screen image, the other paths mostly by the font
 * families set on the characters. Text from people must also stay literal, so names and messages
 * holding tags go through the HTML paths and are read back. The painting tests depend on the
 * installed fonts.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "app/look/EmojiFont.h"
#include "app/look/EmojiHighlighter.h"
#include "app/look/EmojiLabel.h"
#include "app/look/EmojiRuns.h"
#include "app/look/EmojiTextLine.h"
#include "app/look/RichText.h"
#include "app/look/TextStyling.h"

namespace corvane::app::look {
namespace {

// Both constants are two UTF-16 units long, the face as a surrogate pair and the heart as a
// character with its selector. The highlighter test's range lengths rest on this.
const QString kTearsOfJoy = QString::fromUtf8("\U0001F602");
const QString kRedHeart = QString::fromUtf8("\u2764\uFE0F");

// How many pixels are clearly coloured, not a shade of grey: outline glyphs drawn in black have none.
int colouredPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The gap between the strongest and weakest channel is 0 for any grey, so smoothed edges of
      // black glyphs do not count. The limit of 60 also passes over faint tints.
      if (std::max({pixel.red(), pixel.green(), pixel.blue()}) - std::min({pixel.red(), pixel.green(), pixel.blue()}) >
          60)
        ++count;
    }
  }
  return count;
}

QImage whiteCanvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, which could count as coloured if they were not filled.
  image.fill(Qt::white);
  return image;
}

QFont sampleTextFont() {
  // The outline half of the painting test needs this font to supply the emoji glyphs itself; a
  // fallback to a colour font would put coloured pixels there. The size is in pixels so that it
  // does not follow the screen's resolution.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(20);
  return font;
}

TEST(LookEmojiText, PaintedLineDrawsEmojiInColourWhereTheTextFontDrawsOutlines) {
  for (const QString& emoji : {kTearsOfJoy, kRedHeart, QString::fromUtf8("\U0001F634")}) {
    SCOPED_TRACE(emoji.toStdString());
    QImage outline = whiteCanvas(60, 40);
    {
      // The inner scope ends the painter before the image's pixels are read.
      QPainter painter(&outline);
      painter.setFont(sampleTextFont());
      painter.setPen(Qt::black);
      painter.drawText(QRectF(0, 0, 60, 40), Qt::AlignCenter, emoji);
    }
    QImage coloured = whiteCanvas(60, 40);
    {
      QPainter painter(&coloured);
      painter.setPen(Qt::black);
      drawEmojiText(painter, QRectF(0, 0, 60, 40), Qt::AlignCenter, emoji, sampleTextFont());
    }
    EXPECT_EQ(colouredPixels(outline), 0);
    EXPECT_GT(colouredPixels(coloured), 40);
  }
}

TEST(LookEmojiText, ElisionFitsTheWidthAndNeverCutsAnEmoji) {
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
  const QString text = QStringLiteral("Lunch ") + family + family + QStringLiteral(" at noon");
  const QFont font = sampleTextFont();
  // A width that fits exactly must not cost any text.
  EXPECT_EQ(elidedEmojiText(text, font, emojiTextWidth(text, font)), text);
  for (qreal width = 10; width < emojiTextWidth(text, font); width += 3) {
    const QString shown = elidedEmojiText(text, font, width);
    SCOPED_TRACE(shown.toStdString());
    if (shown.isEmpty()) continue;  // not even "…" fits
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(emojiTextWidth(shown, font), width);
    // The ellipsis is a single UTF-16 unit, so dropping one leaves just what was kept of the text.
    const QString kept = shown.chopped(1);
    EXPECT_TRUE(text.startsWith(kept));
    // The cut falls between whole emoji sequences.
    for (const TextSpan& span : emojiSpans(text)) {
      if (span.emoji) {
        // The two families stand side by side and form one span, from 6 to 28 at 11 units each, so
        // a cut at 17 between them fails here as well.
        EXPECT_FALSE(kept.size() > span.start && kept.size() < span.start + span.length);
      }
    }
  }
}

// The character format at the first character of `piece` in the document.
QTextCharFormat emojiFormatAt(QTextDocument& document, const QString& piece) {
  // toRawText keeps one unit for each document position, so an index in it is also a cursor
  // position. Text that is not found is reported by the check below, and the search goes on from
  // position 0.
  const auto position = document.toRawText().indexOf(piece);
  EXPECT_GE(position, 0);
  QTextCursor cursor(&document);
  // charFormat() describes the character before the cursor, so the cursor goes one past the
  // piece's first unit.
  cursor.setPosition(static_cast<int>(position) + 1);
  return cursor.charFormat();
}

TEST(LookEmojiText, MessageRichTextSetsEmojiRunsInTheColourFontAndStaysLiteral) {
  // The two hearts differ only in U+FE0F, which the bold one has. The later search for the plain
  // heart includes the space after it so that it cannot land on the bold one.
  const std::string text = "<b>x</b> \xF0\x9F\x98\x82 **bold \xE2\x9D\xA4\xEF\xB8\x8F** and \xE2\x9D\xA4 `code \xF0\x9F\x90\x9B`";
  const auto runs = styledMessage(text, false, {});
  QTextDocument document;
  document.setHtml(richText(runs, Appearance::light));
  // Had "<b>" been read as a tag, it would be missing from the document's text. The message has no
  // fenced block, so runsPlainText adds no line breaks.
  EXPECT_EQ(document.toRawText().toStdString(), runsPlainText(runs));
  EXPECT_FALSE(document.toHtml().contains(u"<b>"));
  const QStringList emojiFamilies{QString(kColourEmojiFamily)};
  EXPECT_EQ(emojiFormatAt(document, kTearsOfJoy).fontFamilies().toStringList(), emojiFamilies);
  const QTextCharFormat heart = emojiFormatAt(document, kRedHeart);
  EXPECT_EQ(heart.fontFamilies().toStringList(), emojiFamilies);
  EXPECT_GE(heart.fontWeight(), QFont::Bold);  // the emoji keeps its run's style
  EXPECT_EQ(emojiFormatAt(document, QString::fromUtf8("\U0001F41B")).fontFamilies().toStringList(), emojiFamilies);
  // The text-presentation heart and the words stay in the text font.
  EXPECT_NE(emojiFormatAt(document, QString::fromUtf8("\u2764 ")).fontFamilies().toStringList(), emojiFamilies);
  EXPECT_NE(emojiFormatAt(document, QStringLiteral("and")).fontFamilies().toStringList(), emojiFamilies);
}

TEST(LookEmojiText, HighlighterSetsEmojiRunsOfAnEditedDocument) {
  QPlainTextEdit field;
  // Attached while the document is empty, so the formats found below come from following the
  // edits.
  new EmojiHighlighter(field.document());
  field.insertPlainText(QStringLiteral("hi ") + kTearsOfJoy + QStringLiteral("\nok "));
  field.insertPlainText(kRedHeart);
  const QTextDocument& document = *field.document();
  std::vector<std::pair<int, int>> ranges;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // The ranges are read from each block's layout, and their starts count from the block, so the
    // block's position is added to compare them across lines.
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
      EXPECT_EQ(range.format.fontFamilies().toStringList(), QStringList{QString(kColourEmojiFamily)});
      ranges.emplace_back(block.position() + range.start, range.length);
    }
  }
  // "hi " puts the face at 3. The first line's 5 units and its line break make the second start at
  // 6, and "ok " puts the heart at 9.
  const std::vector<std::pair<int, int>> expected{{3, 2}, {9, 2}};
  EXPECT_EQ(ranges, expected);
}

TEST(LookEmojiText, LabelTextStaysLiteral) {
  QLabel label;
  setEmojiLabelText(label, QStringLiteral("<b>Ada</b> & co"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), QStringLiteral("<b>Ada</b> & co"));

  const QString named = QStringLiteral("<i>Ada</i> ") + kTearsOfJoy + QStringLiteral(" <img src=x>");
  // The same label is used again, so the change from plain to rich text is covered too. Only a
  // text with emoji needs rich text, and then its own tags have to be escaped.
  setEmojiLabelText(label, named);
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  QTextDocument document;
  document.setHtml(label.text());
  EXPECT_EQ(document.toRawText(), named);
  EXPECT_FALSE(document.toHtml().contains(u"<img"));
  EXPECT_EQ(emojiFormatAt(document, kTearsOfJoy).fontFamilies().toStringList(), QStringList{QString(kColourEmojiFamily)});
}

TEST(LookEmojiText, EmojiFontPutsTheColourFontFirst) {
  const QFont font = emojiFont(sampleTextFont());
  // Stops the test here if the list is too short, since front() needs an entry. The second family
  // leaves a font for characters the colour font lacks.
  ASSERT_GE(font.families().size(), 2);
  EXPECT_EQ(font.families().front(), QString(kColourEmojiFamily));
  EXPECT_EQ(font.pixelSize(), 20);
  // A text-presentation heart in a widget of emoji only is in colour.
  QImage image = whiteCanvas(60, 40);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, 0, 60, 40), Qt::AlignCenter, QString::fromUtf8("\u2764"));
  }
  EXPECT_GT(colouredPixels(image), 40);
}

}  // namespace
}  // namespace corvane::app::look
