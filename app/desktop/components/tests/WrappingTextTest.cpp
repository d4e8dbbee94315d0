// Text from others wraps inside a word that does not fit and between words where it can; it is as
// tall as a label for ordinary text; it selects and copies the text as written, and reports links.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/testing/LongWordFit.h"

namespace corvane::app::desktop {
namespace {

using testing::laidOutLines;
using testing::unbrokenWord;
using testing::widestLine;

TEST(WrappingText, AWordWiderThanTheViewBreaksInsideItselfAndKeepsEveryCharacter) {
  const QString word = unbrokenWord(3000);
  struct Case {
    const char* name;
    QString text;
    bool rich;
  };
  const Case cases[] = {
      {"plain word", word, false},
      {"rich word", QStringLiteral("<p style=\"white-space:pre-wrap;margin:0\">%1</p>").arg(word), true},
      {"word after a sentence", QStringLiteral("see this: ") + word, false},
  };
  for (const Case& c : cases) {
    for (const int width : {40, 200, 333}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      WrappingText view;
      c.rich ? view.setRichText(c.text) : view.setPlainText(c.text);
      view.setFixedWidth(width);
      // The view gets the height it asked for, and the height is then asked again at that size, so
      // the checks below read a layout made for this width.
      view.resize(width, view.heightForWidth(width));
      const int height = view.heightForWidth(width);
      const QStringList lines = laidOutLines(view.document());
      // A loose lower bound, so that letters narrower than the average do not fail it. With an
      // average of 8 pixels and a width of 200, 3000 * 8 / 200 is 120 lines, and half of that is
      // 60.
      EXPECT_GT(lines.size(), 3000 * QFontMetrics(view.font()).averageCharWidth() / width / 2);
      // Line widths are fractional, hence half a pixel of slack.
      EXPECT_LE(widestLine(view.document()), width + 0.5);
      EXPECT_EQ(lines.join(QString()), view.plainText()) << "no character is lost or left off a line";
      // The reported height must have room for each line at the font's height, or the last lines
      // would be cut off; one pixel is allowed for rounding.
      EXPECT_GE(height, lines.size() * QFontMetrics(view.font()).height() - 1);
    }
  }
}

TEST(WrappingText, ASentenceBreaksBetweenItsWords) {
  WrappingText view(QStringLiteral("a plain sentence of short words that wraps between them and only there"));
  // Measured in the view's own font, so the wrapping does not depend on the platform's default.
  // The sentence has 70 characters and this part 19, so it needs more than two lines.
  const int width = QFontMetrics(view.font()).horizontalAdvance(QStringLiteral("a plain sentence of"));
  // Called for its effect, not its result: it lays the document out at this width, and the lines
  // read next come from that layout.
  view.heightForWidth(width);
  const QStringList lines = laidOutLines(view.document());
  ASSERT_GT(lines.size(), 2);
  // The last line is left out because it ends with the text and not at a break. On the others, a
  // line without its trailing space was broken inside a word.
  for (qsizetype index = 0; index + 1 < lines.size(); ++index) {
    EXPECT_TRUE(lines[index].endsWith(u' ')) << lines[index].toStdString();
  }
}

// The height a bubble or sheet gives ordinary text stays what a word-wrapped label gave it.
TEST(WrappingText, OrdinaryTextIsAsTallAsInAWrappedLabel) {
  const QString texts[] = {
      QStringLiteral("hello"),
      QStringLiteral("a sentence long enough to wrap over two or three lines at the narrower widths"),
      QStringLiteral("two\nlines"),
      QString::fromUtf8("Night all \U0001F634 and \u2764\uFE0F"),
  };
  for (const QString& text : texts) {
    for (const int width : {80, 160, 320}) {
      SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
      QLabel label;
      label.setTextFormat(Qt::RichText);
      label.setWordWrap(true);
      // Both widgets get this same text, so a difference in height can only come from their
      // layout. Escaping has to come before the newlines are replaced, or the line-break tags
      // would be escaped too and show as text.
      const QString html = QStringLiteral("<p style=\"white-space:pre-wrap;margin:0\">%1</p>")
                               .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
      label.setText(html);
      WrappingText view;
      view.setRichText(html);
      EXPECT_EQ(view.heightForWidth(width), label.heightForWidth(width));
    }
  }
}

TEST(WrappingText, MarkUpInPlainTextStaysText) {
  // This looks enough like rich text that guessing the format would drop the tags and try to load
  // the picture.
  const QString text = QStringLiteral("<b>not bold</b> & <img src=\"missing-picture.png\">");
  WrappingText view(text);
  EXPECT_EQ(view.plainText(), text);
  EXPECT_EQ(view.accessibleName(), text);
  EXPECT_EQ(view.text(), text);
}

class WrappingTextInput : public ::testing::Test {
 protected:
  // The window has to be active before focus and key presses reach the view. The assertion leaves
  // only this helper when it fails; the calling test continues.
  void show(WrappingText& view, int width) {
    view.resize(width, view.heightForWidth(width));
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  }
};

TEST_F(WrappingTextInput, DraggingOverAWrappedWordCopiesItUnbroken) {
  const QString word = unbrokenWord(600);
  WrappingText view(QStringLiteral("start ") + word + QStringLiteral(" end"));
  view.setTextInteractionFlags(Qt::TextBrowserInteraction);
  show(view, 150);
  ASSERT_GT(laidOutLines(view.document()).size(), 3);
  // The drag runs from the first line's start to the bottom right corner, so it crosses all the
  // wrapped lines and should select the whole text.
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(0, 2));
  QTest::mouseMove(&view, QPoint(view.width() / 2, view.height() / 2));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.width() - 1, view.height() - 1));
  EXPECT_EQ(view.selectedText(), view.plainText());
  // Emptied first, so what is found afterwards can only come from this copy.
  QApplication::clipboard()->clear();
  view.setFocus();
  QTest::keySequence(&view, QKeySequence::Copy);
  // The word spans several lines on the screen, but those breaks exist in the layout only and must
  // not turn up in the copied text.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("start ") + word + QStringLiteral(" end"));

  view.clearFocus();
  EXPECT_FALSE(view.hasSelectedText()) << "as a label: the selection goes with the focus";
  view.setFocus();
  QTest::keySequence(&view, QKeySequence::SelectAll);
  EXPECT_EQ(view.selectedText(), view.plainText());
}

TEST_F(WrappingTextInput, ALinkReportsAClickAndTheKeyboardButNotADragFromIt) {
  WrappingText view;
  view.setRichText(QStringLiteral("<p>go to <a href=\"https://example.com/a\">example</a> now</p>"));
  view.setTextInteractionFlags(Qt::TextBrowserInteraction);
  show(view, 300);
  QSignalSpy activated(&view, &WrappingText::linkActivated);
  // The width of the text up to the second letter of the link's word places the pointer inside the
  // link, whatever the font.
  const int linkX = QFontMetrics(view.font()).horizontalAdvance(QStringLiteral("go to ex"));
  const QPoint onLink(linkX, view.height() / 2);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, onLink);
  // Stops the test here on a wrong count, since the next line reads the first entry.
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("https://example.com/a"));

  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, onLink);
  QTest::mouseMove(&view, QPoint(view.width() - 1, onLink.y()));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.width() - 1, onLink.y()));
  EXPECT_EQ(activated.size(), 1) << "a selection started on a link is no click";

  view.setFocus();
  // Clicking at the left edge drops the selection left by the drag and puts the cursor before the
  // link, so that Tab moves forward onto it.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(0, onLink.y()));
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(view.selectedText(), QStringLiteral("example"));
  QTest::keyClick(&view, Qt::Key_Return);
  // One activation from the mouse click and one from Return; the drag and the click beside the
  // link added none.
  EXPECT_EQ(activated.size(), 2);
}

TEST_F(WrappingTextInput, WithoutInteractionTheClickGoesToTheParent) {
  QWidget parent;
  auto* view = new WrappingText(QStringLiteral("only shown"), &parent);
  parent.setAttribute(Qt::WA_DontShowOnScreen);
  parent.resize(200, 60);
  view->setGeometry(0, 0, 200, 40);
  parent.show();
  // The event is built by hand so that its accepted flag can be read after delivery. An ignored
  // press is passed on to the parent, and a plain QWidget ignores it as well, so the flag ends up
  // unset.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  EXPECT_FALSE(press.isAccepted());
  EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace corvane::app::desktop
