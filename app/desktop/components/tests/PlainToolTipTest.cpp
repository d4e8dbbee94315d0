// Tooltips of text from others show it literally: mark-up, entities and image sources stay text,
// and an honest text reads as written.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include "app/desktop/components/PlainToolTip.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

// Plain names stand beside texts that rich text would change: tags would vanish, entities would
// become characters, and the double space and the line break would collapse.
const char* const kToolTipTexts[] = {
    "report.pdf",
    "Ada Lovelace, Bob",
    "<img src=\"missing-picture.png\">report.pdf",
    "<b>bold</b> & <i>not</i> &amp; &lt;",
    "<qt>whole</qt>",
    "two  spaces and\na line break",
    "\xE2\x80\xAE" "fdp.exe",
};

TEST(PlainToolTip, ReadsBackAsTheTextItself) {
  for (const char* raw : kToolTipTexts) {
    const QString text = QString::fromUtf8(raw);
    const QString tip = plainToolTip(text);
    QTextDocument document;
    document.setHtml(tip);
    // The round trip fails on text escaped twice as well as on text not escaped.
    EXPECT_EQ(document.toPlainText(), text) << raw;
    // An escaped tag is written with an entity here, so a literal one would mean a real image
    // element.
    EXPECT_FALSE(document.toHtml().contains(QStringLiteral("<img"))) << raw;
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << raw;
  }
  // Qt shows no tooltip for an empty string, so no wrapper may surround it.
  EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

TEST(PlainToolTip, AHoveredWidgetShowsItLiterallyAndDescribesItPlainly) {
  for (const char* raw : kToolTipTexts) {
    const QString text = QString::fromUtf8(raw);
    QLabel label(QStringLiteral("name"));
    label.setAttribute(Qt::WA_DontShowOnScreen);
    label.show();
    setPlainToolTip(label, text);
    EXPECT_EQ(testing::hoveredToolTipText(label), text) << raw;
    // The description holds the raw text, without the tip's escaping.
    EXPECT_EQ(label.accessibleDescription(), text) << raw;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
