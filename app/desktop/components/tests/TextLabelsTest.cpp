// The labels the areas build their texts and symbols from: plain text whatever it holds, named for
// accessibility, and recoloured when the appearance changes.
#include <gtest/gtest.h>

#include <memory>

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

using look::Appearance;

// The tests compare this palette entry and not painted pixels, because smoothing at the edges of
// letters would mix the text colour with what lies behind it.
QColor textColorOf(const QWidget& label) { return label.palette().color(QPalette::WindowText); }

// A symbol's colour: its most opaque pixel.
QColor inkOf(const QPixmap& symbol) {
  // This format stores colours not multiplied by their alpha, so a partly opaque pixel still reads
  // as the ink's own colour.
  const QImage image = symbol.toImage().convertToFormat(QImage::Format_ARGB32);
  QColor most(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Only a strictly higher alpha replaces the pick: for alphas 0, 120, 255, 255 the third
      // pixel is taken and the fourth changes nothing. An empty or fully transparent image gives
      // back the transparent start colour.
      if (image.pixelColor(x, y).alpha() > most.alpha()) most = image.pixelColor(x, y);
    }
  }
  return most;
}

TEST(TextLabels, TextStaysPlainAndNamesTheLabel) {
  const look::CurrentAppearance appearance;
  const QString markup = QStringLiteral("<b>Lyon</b>");
  // These labels are made without a parent, so the test owns each one and the unique_ptr deletes
  // it.
  std::unique_ptr<QLabel> line(textLabel(appearance, markup, textFont(look::TextStyle::body), look::Palette::text));
  EXPECT_EQ(line->textFormat(), Qt::PlainText);
  EXPECT_EQ(line->text(), markup);
  EXPECT_EQ(line->accessibleName(), markup);
  std::unique_ptr<WrappingText> wrapping(wrappingLabel(appearance, markup, {}, look::Palette::text));
  EXPECT_EQ(wrapping->plainText(), markup);
  std::unique_ptr<QLabel> symbol(symbolLabel(appearance, "hourglass", 16, look::Palette::text));
  EXPECT_EQ(symbol->textFormat(), Qt::PlainText) << "a symbol's label reads no mark-up either";
}

TEST(TextLabels, AWrappingLabelWithoutAFontKeepsTheOneItInherits) {
  const look::CurrentAppearance appearance;
  QWidget host;
  // The host's 17 pixels must reach the label given an empty font, while the label given 11 keeps
  // its own although it has the same parent.
  host.setFont(pixelFont(17));
  WrappingText* inherited = wrappingLabel(appearance, QStringLiteral("Nothing yet."), {}, look::Palette::text, &host);
  WrappingText* own = wrappingLabel(appearance, QStringLiteral("Reply"), pixelFont(11), look::Palette::text, &host);
  EXPECT_EQ(QFontInfo(inherited->font()).pixelSize(), 17);
  EXPECT_EQ(QFontInfo(own->font()).pixelSize(), 11);
}

// Made in light, each label takes the dark colours once the appearance turns dark.
TEST(TextLabels, ColoursFollowTheAppearance) {
  // This object is const, yet it reports light here and dark further down: it reads the appearance
  // in force at the moment, not a value fixed when it was made.
  const look::CurrentAppearance appearance;
  QWidget host;
  QLabel* faded = textLabel(appearance, QStringLiteral("Offline"), pixelFont(12), look::Palette::text, &host, 0.5);
  WrappingText* muted =
      wrappingLabel(appearance, QStringLiteral("Posts arrive as messages."), {}, look::Palette::secondaryText, &host);
  QLabel* symbol = symbolLabel(appearance, "hourglass", 16, look::Palette::danger, &host);
  auto* canvas = new QWidget(&host);
  fillBackground(appearance, canvas, look::Palette::canvas);
  ASSERT_EQ(appearance.appearance(), Appearance::light);
  EXPECT_EQ(textColorOf(*faded), look::withOpacity(look::Palette::text.resolve(Appearance::light), 0.5));
  EXPECT_EQ(textColorOf(*muted), look::Palette::secondaryText.resolve(Appearance::light));
  // rgb() leaves the alpha out, so a symbol whose strongest pixel is not fully opaque still
  // matches by colour.
  EXPECT_EQ(inkOf(symbol->pixmap()).rgb(), look::Palette::danger.resolve(Appearance::light).rgb());
  // A plain child widget paints its Window colour only when this flag is set; the palette entry
  // alone would leave the canvas unpainted.
  EXPECT_TRUE(canvas->autoFillBackground());
  EXPECT_EQ(canvas->palette().color(QPalette::Window), look::Palette::canvas.resolve(Appearance::light));

  // The labels above are not touched again by the test. No events are processed before the checks
  // either, so the recolouring has to be complete once this scope is constructed.
  const testing::AppearanceScope dark(Appearance::dark);
  ASSERT_EQ(appearance.appearance(), Appearance::dark);
  // The opacity belongs to the label and not to one colour: the 0.5 must be applied again to the
  // dark text colour.
  EXPECT_EQ(textColorOf(*faded), look::withOpacity(look::Palette::text.resolve(Appearance::dark), 0.5));
  EXPECT_EQ(textColorOf(*muted), look::Palette::secondaryText.resolve(Appearance::dark));
  EXPECT_EQ(inkOf(symbol->pixmap()).rgb(), look::Palette::danger.resolve(Appearance::dark).rgb());
  EXPECT_EQ(canvas->palette().color(QPalette::Window), look::Palette::canvas.resolve(Appearance::dark));
}

// A symbol kept as one image stays sharp on a screen of twice the pixels: it is drawn at least at
// that ratio, and shows at its size in points.
TEST(TextLabels, ASymbolIsDrawnAtLeastAtTwiceItsPoints) {
  const look::CurrentAppearance appearance;
  std::unique_ptr<QLabel> symbol(symbolLabel(appearance, "lock.fill", 10, look::Palette::secondaryText));
  EXPECT_GE(symbol->pixmap().devicePixelRatio(), kSymbolRatio);
  // The size in points is the pixel size divided by the ratio: at a ratio of 2, an image of 20 by
  // 20 pixels shows as 10 by 10.
  EXPECT_EQ(symbol->pixmap().deviceIndependentSize().toSize(), QSize(10, 10));
}

TEST(TextLabels, ALabelWithASymbolIsOneRowNamedByItsText) {
  const look::CurrentAppearance appearance;
  const QString waiting = QStringLiteral("Waiting for the other device\u2026");
  std::unique_ptr<QWidget> row(
      labelWithSymbol(appearance, "hourglass", 16, waiting, pixelFont(13), look::Palette::secondaryText));
  EXPECT_EQ(row->accessibleName(), waiting);
  const QList<QLabel*> labels = row->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  // The two labels are told apart by their content, so the test does not rely on the order of the
  // children. If neither had a pixmap, labels[1] would be taken as the icon and the check on its
  // pixmap below would fail.
  const QLabel* icon = labels[0]->pixmap().isNull() ? labels[1] : labels[0];
  const QLabel* words = icon == labels[0] ? labels[1] : labels[0];
  EXPECT_FALSE(icon->pixmap().isNull());
  EXPECT_EQ(words->text(), waiting);
  EXPECT_TRUE(words->accessibleName().isEmpty()) << "the row carries the name, once";
  EXPECT_TRUE(words->wordWrap());
  EXPECT_EQ(textColorOf(*words), look::Palette::secondaryText.resolve(Appearance::light));
}

}  // namespace
}  // namespace corvane::app::desktop
