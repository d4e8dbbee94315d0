// Reply quotes, the attachment rule and file chips: the texts as tables, the widgets offscreen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/conversation/Attachments.h"
#include "app/desktop/conversation/BubbleLayout.h"
#include "app/desktop/conversation/FileChip.h"
#include "app/desktop/conversation/Quote.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {
namespace {

// Checks the quote and attachment helpers first as plain functions over tables of lines and files,
// then the Quote and FileChip widgets that show such values. The two builders below the includes
// make the inputs: a file whose id derives from its name, and a message line from ann whose fields
// a test then changes. The widget tests size a widget, show it and then read its geometry or click
// it, because sizes and label positions settle when the layout runs. Inner labels are found by
// their text or tooltip, so a change to those texts can break the lookup as well as the check.
model::FileRef attachedFile(std::string name, std::int64_t size, std::string type) {
  return {"f-" + name, "key", "sha", std::move(name), size, std::move(type)};
}

// Passing nullopt leaves the payload without a text, which is a different input from an empty
// string; the preview table covers both.
model::Line quotedLine(std::optional<std::string> text) {
  model::Line line;
  line.msgId = "q1";
  line.user = "ann";
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::move(text);
  line.payload = payload;
  return line;
}

TEST(AttachmentRules, LinePreviewText) {
  model::Line deleted = quotedLine("gone");
  deleted.deleted = true;
  model::Line gif = quotedLine("with text");
  // The line keeps its text, so the expected "GIF" shows that a GIF takes precedence over the
  // words sent with it.
  gif.payload->gif = model::GifRef{"g", "https://example.org/g.gif", 1, 1, std::nullopt};
  model::Line files = quotedLine(std::nullopt);
  // Two files, of which the preview names just the first.
  files.payload->files = std::vector<model::FileRef>{attachedFile("report.pdf", 10, "application/pdf"),
                                                     attachedFile("b.png", 10, "image/png")};
  // An empty text counts as no text, so the file name still shows; a text with content, as in the
  // next case, replaces it.
  model::Line filesEmptyText = files;
  filesEmptyText.payload->text = "";
  model::Line filesWithText = files;
  filesWithText.payload->text = "see attached";
  // A line can lack its payload altogether; the preview must then be an empty string and must not
  // read through the missing value.
  model::Line unreadable = quotedLine("x");
  unreadable.payload = std::nullopt;

  const std::vector<std::pair<model::Line, QString>> cases = {
      {deleted, QStringLiteral("Message deleted")},
      {gif, QStringLiteral("GIF")},
      {files, QStringLiteral("\U0001F4CE report.pdf")},
      {filesEmptyText, QStringLiteral("\U0001F4CE report.pdf")},
      {filesWithText, QStringLiteral("see attached")},
      {quotedLine("plain"), QStringLiteral("plain")},
      {quotedLine(std::nullopt), QString()},
      {unreadable, QString()},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    // The index identifies the failing row, since the rows carry no names.
    EXPECT_EQ(linePreviewText(cases[index].first), cases[index].second) << index;
  }
}

TEST(AttachmentRules, QuoteContent) {
  // Turns the one known user id into a display name and hands back other ids unchanged.
  const auto names = [](const std::string& user) { return user == "ann" ? std::string("Ann") : user; };
  // Without a quoted line there is no sender, so both the title and the preview are fixed phrases.
  EXPECT_EQ(quoteContent(std::nullopt, names),
            (QuoteContent{QStringLiteral("Earlier message"), QStringLiteral("Not loaded on this device")}));
  model::Line deleted = quotedLine("x");
  deleted.deleted = true;
  // A deleted line keeps its sender's name; its preview has the same wording as in
  // linePreviewText.
  EXPECT_EQ(quoteContent(deleted, names), (QuoteContent{QStringLiteral("Ann"), QStringLiteral("Message deleted")}));
}

TEST(AttachmentRules, ThumbnailOrChip) {
  struct ViewCase {
    model::FileRef file;
    AttachmentView view;
    std::string_view symbol;
  };
  // The size limit is exclusive: 14,999,999 bytes still give a thumbnail, 15,000,000 a chip. Types
  // are matched exactly, so "Image/png" with a capital and a PDF type with a parameter after it
  // both fall back to the plain "doc" symbol.
  const std::vector<ViewCase> cases = {
      {attachedFile("a.png", 14'999'999, "image/png"), AttachmentView::thumbnail, "photo"},
      {attachedFile("a.png", 15'000'000, "image/png"), AttachmentView::fileChip, "photo"},
      {attachedFile("a.png", 10, "Image/png"), AttachmentView::fileChip, "doc"},
      {attachedFile("a.mp4", 10, "video/mp4"), AttachmentView::fileChip, "film"},
      {attachedFile("a.pdf", 10, "application/pdf"), AttachmentView::fileChip, "doc.richtext"},
      {attachedFile("a.pdf", 10, "application/pdf; charset=binary"), AttachmentView::fileChip, "doc"},
      {attachedFile("a.mp3", 10, "audio/mpeg"), AttachmentView::fileChip, "waveform"},
      {attachedFile("a", 10, ""), AttachmentView::fileChip, "doc"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(attachmentView(cases[index].file), cases[index].view) << index;
    // The symbol is chosen from the type alone, which is why both PNG rows expect "photo" although
    // one of them is shown as a thumbnail.
    EXPECT_EQ(fileChipSymbol(cases[index].file.type), cases[index].symbol) << index;
  }
}

TEST(AttachmentRules, ThumbnailBytesMustMatchTheDeclaredSize) {
  const model::FileRef file = attachedFile("a.png", 1000, "image/png");
  EXPECT_TRUE(thumbnailBytesMatch(file, 1000));
  // One byte short is already a mismatch: the count must be equal, not merely within a limit.
  EXPECT_FALSE(thumbnailBytesMatch(file, 999));
  EXPECT_FALSE(thumbnailBytesMatch(file, 100'000'000));
  // A negative declared size must not be clamped to zero here, or zero bytes would match it.
  // fileSizeText, in contrast, does treat negative sizes as zero.
  EXPECT_FALSE(thumbnailBytesMatch(attachedFile("a.png", -1, "image/png"), 0));
}

TEST(AttachmentRules, FileSizes) {
  // The locale is fixed so that the decimal separator and the unit names don't depend on the
  // machine running the test.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(fileSizeText(999, english), QStringLiteral("999 bytes"));
  EXPECT_EQ(fileSizeText(1500, english), QStringLiteral("1.5 kB"));
  // This row shows that units step by 1000: dividing by 1024 twice would give about 2.4. The
  // 1500-byte row can't tell, since 1500 / 1024 also rounds to 1.5.
  EXPECT_EQ(fileSizeText(2'500'000, english), QStringLiteral("2.5 MB"));
  EXPECT_EQ(fileSizeText(-5, english), fileSizeText(0, english));
  EXPECT_EQ(fileChipDetail(attachedFile("a", 1500, ""), english), QStringLiteral("Encrypted · 1.5 kB"));
}

TEST(AttachmentWidgets, QuoteJumpsWhenClicked) {
  const look::CurrentAppearance appearance;
  // The name lookup may be null here because there is no line whose sender would need a name.
  Quote quote(quoteContent(std::nullopt, nullptr), false, Qt::black, appearance);
  EXPECT_EQ(quote.accessibleName(), QStringLiteral("Earlier message"));
  EXPECT_EQ(quote.preview(), QStringLiteral("Not loaded on this device"));
  // The spy records only signals emitted after it is created, so it has to exist before the click.
  QSignalSpy clicked(&quote, &QAbstractButton::clicked);
  // mouseClick without a position hits the widget's centre, so the quote needs its real size
  // first.
  quote.resize(quote.sizeHint());
  quote.show();
  QTest::mouseClick(&quote, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  // Text from people is never mark-up.
  Quote marked({QStringLiteral("<i>Ann</i>"), QStringLiteral("<b>x</b>")}, true, Qt::white, appearance);
  // The checks below rely on child order: the sender's text comes first, the preview second.
  const QList<WrappingText*> texts = marked.findChildren<WrappingText*>();
  ASSERT_EQ(texts.size(), 2);
  // If the tags had been parsed, the plain text would read "Ann" without them.
  EXPECT_EQ(texts[0]->plainText(), QStringLiteral("<i>Ann</i>"));
  EXPECT_EQ(texts[1]->plainText(), QStringLiteral("<b>x</b>"));
}

TEST(AttachmentWidgets, QuoteTakesTheBubblesWidthBeforeWrapping) {
  const look::CurrentAppearance appearance;
  const QString preview = QStringLiteral("Can someone send the final report?");
  Quote quote({QStringLiteral("Bob"), preview}, false, Qt::black, appearance);
  const WrappingText* label = nullptr;
  // Sender and preview are both WrappingText children, so the preview is recognised by its
  // content.
  for (const WrappingText* candidate : quote.findChildren<WrappingText*>()) {
    if (candidate->plainText() == preview) label = candidate;
  }
  ASSERT_NE(label, nullptr);
  const QFontMetrics metrics(label->font());
  const int lineHeight = metrics.lineSpacing();
  // Wide enough for the preview on one line (bar, gap and padding besides), and one line high.
  const QSize hint = quote.sizeHint();
  // The fixed parts add up to 3 + 8 + 12 = 23 pixels on top of the text's advance.
  EXPECT_GE(hint.width(), metrics.horizontalAdvance(preview) + 3 + 8 + 2 * 6);
  // The hint has to agree with heightForWidth at its own width, or a layout using both would give
  // the quote two different heights.
  EXPECT_EQ(hint.height(), quote.heightForWidth(hint.width()));
  // Half the hinted width can't hold the preview on one line, so the height must grow.
  EXPECT_LT(quote.heightForWidth(hint.width()), quote.heightForWidth(hint.width() / 2));
  // Narrower, it wraps to two lines at most (the sender's name still on one).
  EXPECT_LE(quote.heightForWidth(hint.width() / 3), quote.heightForWidth(hint.width()) + lineHeight + 1);

  // In a wide bubble it keeps its one-line width; in a narrow one it takes the bubble's width.
  for (const int bubbleWidth : {400, 120}) {
    SCOPED_TRACE(bubbleWidth);
    QWidget bubble;
    auto* layout = new BubbleLayout(6, &bubble);
    // Created without a parent; addWidget hands it to the bubble, which destroys it at the end of
    // each round.
    auto* inBubble = new Quote({QStringLiteral("Bob"), preview}, false, Qt::black, appearance);
    layout->addWidget(inBubble);
    layout->addWidget(new QLabel(QStringLiteral("Sure"), &bubble));
    // The height comes from the layout itself, so the quote isn't squeezed by a bubble that is too
    // low.
    bubble.resize(bubbleWidth, layout->heightForWidth(bubbleWidth));
    bubble.show();
    // Runs the layout now instead of waiting for the event loop; the geometry read below depends
    // on it.
    layout->activate();
    // At 120 the bubble sets the width; at 400 the quote's own hint does, as long as it is the
    // smaller of the two.
    EXPECT_EQ(inBubble->width(), std::min(bubbleWidth, hint.width()));
    const int lines = bubbleWidth >= hint.width() ? 1 : 2;
    EXPECT_EQ(inBubble->height(), inBubble->heightForWidth(inBubble->width()));
    // Compares two truth values: the quote is taller than its one-line hint exactly when two lines
    // are expected.
    EXPECT_EQ(inBubble->heightForWidth(inBubble->width()) > hint.height(), lines == 2);
  }
}

// The bottom of the `n`-th laid-out line of a label's text, lines counted from 1.
qreal bottomOfLine(const WrappingText& label, int n) {
  int seen = 0;
  // Each paragraph is a block with its own layout, so lines are counted across blocks.
  for (QTextBlock block = label.document().begin(); block.isValid(); block = block.next()) {
    const QTextLayout* lines = block.layout();
    for (int i = 0; i < lines->lineCount(); ++i) {
      // A line's rectangle is relative to its block's layout; adding the layout's position gives a
      // y within the whole document.
      if (++seen == n) return lines->position().y() + lines->lineAt(i).rect().bottom();
    }
  }
  // Fewer than n lines. A real bottom edge is positive, so callers can test for a value above
  // zero.
  return -1;
}

// A long quoted text shows its first two lines whole, the second with its descenders, and nothing
// of a third, whatever the width and whether emoji make its lines taller.
TEST(AttachmentWidgets, AQuotesSecondLineShowsWhole) {
  const look::CurrentAppearance appearance;
  const QString words = QStringLiteral(
      "Got it: a long message that runs over several lines of the quote, so that its preview is cut after two "
      "of them and the rest is left out, typography and quietly jumping glyphs included.");
  // The second variant starts with an emoji, whose fallback font can make the first line taller
  // than the second; a height computed as twice one line height could then be wrong.
  for (const QString& preview : {words, QString::fromUtf8("\U0001F680 ") + words}) {
    for (const int width : {200, 320, 400}) {
      SCOPED_TRACE(width);
      QWidget bubble;
      auto* layout = new BubbleLayout(6, &bubble);
      auto* quote = new Quote({QStringLiteral("Echo"), preview}, false, Qt::black, appearance);
      layout->addWidget(quote);
      bubble.resize(width, layout->heightForWidth(width));
      bubble.show();
      layout->activate();
      const WrappingText* label = nullptr;
      for (const WrappingText* candidate : quote->findChildren<WrappingText*>()) {
        if (candidate->plainText() == preview) label = candidate;
      }
      ASSERT_NE(label, nullptr);
      // A precondition: with just two lines of text, the check that no third line shows would
      // prove nothing.
      ASSERT_GT(bottomOfLine(*label, 3), 0) << "the text is long enough for three lines";
      EXPECT_GE(label->height(), bottomOfLine(*label, 2)) << "the second line is cut";
      // Line bottoms can be fractional while widget heights are whole pixels. With a second line
      // ending at 33.4, the two checks together allow only a height of 34.
      EXPECT_LE(label->height(), std::ceil(bottomOfLine(*label, 2))) << "some of a third line shows";
      // A label of the right height could still be cut off if it reached below the quote's content
      // area.
      EXPECT_LE(label->geometry().bottom(), quote->contentsRect().bottom());
    }
  }
}

TEST(AttachmentWidgets, FileChipShowsNameSizeAndOpens) {
  const look::CurrentAppearance appearance;
  FileChip chip(attachedFile("report/<b>2024</b>.pdf", 2'500'000, "application/pdf"), false, Qt::black, appearance,
                QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(chip.accessibleName(), QStringLiteral("report/<b>2024</b>.pdf"));
  EXPECT_EQ(chip.detail(), QStringLiteral("Encrypted · 2.5 MB"));
  EXPECT_EQ(chip.symbol(), QStringLiteral("doc.richtext"));
  EXPECT_LE(chip.sizeHint().width(), 240);
  // QLabel's default is to guess the format from the text, and a name with tags could then be
  // rendered as rich text.
  for (const QLabel* label : chip.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  QSignalSpy clicked(&chip, &QAbstractButton::clicked);
  chip.resize(chip.sizeHint());
  chip.show();
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

// The name and the size read as one block, centred on the icon's box, which is taller than they are:
// the chip's spare height goes above and below them, never between.
TEST(AttachmentWidgets, FileChipKeepsItsTwoLinesTogether) {
  const look::CurrentAppearance appearance;
  FileChip chip(attachedFile("report-2024.pdf", 2'450'000, "application/pdf"), false, Qt::black, appearance);
  // The chip is laid out as if shown, without a window appearing.
  chip.setAttribute(Qt::WA_DontShowOnScreen);
  chip.resize(chip.sizeHint());
  chip.show();
  QLabel* name = nullptr;
  QLabel* detail = nullptr;
  // The conditional picks which pointer to assign: the label whose text equals the chip's detail
  // goes to detail, another one to name.
  for (QLabel* label : chip.findChildren<QLabel*>()) (label->text() == chip.detail() ? detail : name) = label;
  ASSERT_TRUE(name != nullptr && detail != nullptr);
  // Where each label draws its line: centred in the height the layout gave it.
  const auto textTop = [](const QLabel& label) {
    // Half of the spare height lies above the text: a label 30 high with a 16-pixel font starts
    // its text 7 pixels down.
    return label.geometry().top() + (label.height() - label.fontMetrics().height()) / 2;
  };
  const int nameBottom = textTop(*name) + name->fontMetrics().height();
  const int detailBottom = textTop(*detail) + detail->fontMetrics().height();
  // Two pixels leave room for the integer halving in textTop, here and in the next check.
  EXPECT_LE(textTop(*detail) - nameBottom, 2);
  // The space above the name must equal the space below the detail line, which is what centres the
  // pair.
  EXPECT_LE(std::abs(textTop(*name) - (chip.height() - detailBottom)), 2);
}

// The sender names the file: its tooltip must not become mark-up that reads an image from disk.
TEST(AttachmentWidgets, FileChipToolTipShowsTheNameLiterally) {
  const look::CurrentAppearance appearance;
  const std::string name = "<img src=\"missing-picture.png\"><b>report</b>.pdf";
  FileChip chip(attachedFile(name, 2'000, "application/pdf"), false, Qt::black, appearance);
  chip.setAttribute(Qt::WA_DontShowOnScreen);
  chip.resize(chip.sizeHint());
  chip.show();
  QLabel* nameLabel = nullptr;
  for (QLabel* label : chip.findChildren<QLabel*>()) {
    // The name label is recognised by having a tooltip, so the lookup doesn't depend on the text
    // it displays.
    if (!label->toolTip().isEmpty()) nameLabel = label;
  }
  ASSERT_NE(nameLabel, nullptr);
  // Compares what hovering shows, not the stored toolTip() string: Qt renders a tooltip that looks
  // like mark-up as rich text, so the stored form may have to differ from the name.
  EXPECT_EQ(testing::hoveredToolTipText(*nameLabel), QString::fromStdString(name));
}

}  // namespace
}  // namespace corvane::app::desktop
