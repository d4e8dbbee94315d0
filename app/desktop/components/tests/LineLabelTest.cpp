/*
 * Checks a label that keeps its whole text but draws a single line, cut with an ellipsis when the
 * width is too small. The tests resize it and compare text(), what is drawn, with fullText() and
 * the accessible name, which stay whole.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "app/desktop/components/LineLabel.h"

namespace corvane::app::desktop {
namespace {

constexpr QChar kEllipsis(0x2026);

// Shown offscreen: a hidden widget hears of a resize only once it shows.
void showOffscreen(QWidget& widget) {
  // With this attribute the widget counts as visible and gets its events, but no window appears.
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
}

TEST(LineLabel, OneLongWordIsElidedAtItsEndAndStaysWholeForAssistiveTools) {
  // No spaces, so there is nowhere to break but inside the word.
  const QString word(300, QLatin1Char('m'));
  LineLabel label(word);
  showOffscreen(label);
  label.resize(120, label.sizeHint().height());
  EXPECT_TRUE(label.text().endsWith(kEllipsis)) << label.text().toStdString();
  EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), 120);
  EXPECT_EQ(label.fullText(), word);
  EXPECT_EQ(label.accessibleName(), word);

  // Room again: the whole text shows.
  label.resize(label.sizeHint());
  EXPECT_EQ(label.text().toStdString(), word.toStdString());
}

TEST(LineLabel, KeepsToOneLineAndAsksForItsWholeWidthButMayBeNarrowedToNothing) {
  LineLabel label(QStringLiteral("Ops\nteam\r\nalerts"));
  // Each line-break character becomes one space, so "\r\n" leaves two.
  EXPECT_EQ(label.fullText(), QStringLiteral("Ops team  alerts"));
  EXPECT_FALSE(label.wordWrap());
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  const QFontMetrics metrics(label.font());
  EXPECT_GE(label.sizeHint().width(), metrics.horizontalAdvance(label.fullText()));
  EXPECT_EQ(label.minimumSizeHint().width(), 0);

  // Mark-up is text.
  showOffscreen(label);
  label.setFullText(QStringLiteral("<b>bold</b>"));
  label.resize(label.sizeHint());
  EXPECT_EQ(label.text(), QStringLiteral("<b>bold</b>"));
  EXPECT_EQ(label.accessibleName(), QStringLiteral("<b>bold</b>"));
}

TEST(LineLabel, ANewFontMeasuresTheTextAnew) {
  LineLabel label(QStringLiteral("Integration hooks"));
  showOffscreen(label);
  const int before = label.sizeHint().width();
  QFont larger = label.font();
  // QFontInfo gives the size in pixels even for a font set in points, where QFont::pixelSize() is
  // -1.
  larger.setPixelSize(QFontInfo(label.font()).pixelSize() * 2);
  label.setFont(larger);
  EXPECT_GT(label.sizeHint().width(), before);
  // The width that held the old font is too narrow for the doubled one.
  label.resize(before, label.sizeHint().height());
  EXPECT_TRUE(label.text().endsWith(kEllipsis));
}

}  // namespace
}  // namespace corvane::app::desktop
