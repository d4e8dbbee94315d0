// What the look keeps between paints: symbols as pixmaps and laid-out lines give the pixels a
// fresh drawing gives, keyed so that another colour, ratio, text or width is drawn anew, and
// bounded.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include <QImage>
#include <QPainter>

#include "app/look/EmojiTextLine.h"
#include "app/look/RecentlyUsed.h"
#include "app/look/SymbolImage.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::look {
namespace {

// QImage's comparison treats images of different formats as different, and a pixmap may come back
// in another format than the one drawn, so both sides are brought to one format first.
QImage asImage(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

TEST(LookRecentlyUsed, TheLeastRecentlyUsedEntryGoesWhenFull) {
  RecentlyUsed<int, std::string> kept(2);
  // Each making yields the next number, so the string returned tells whether an entry was kept or
  // made again.
  int made = 0;
  const auto make = [&] { return std::to_string(++made); };
  EXPECT_EQ(kept.get(1, make), "1");
  EXPECT_EQ(kept.get(2, make), "2");
  EXPECT_EQ(kept.get(1, make), "1");  // 1 is used again, so 2 is the older
  EXPECT_EQ(kept.get(3, make), "3");
  EXPECT_EQ(kept.size(), 2u);
  // Shows that the repeated use of 1 saved it; had the cache dropped the entry that was added
  // first, this would return "4".
  EXPECT_EQ(kept.get(1, make), "1");
  EXPECT_EQ(kept.get(2, make), "4") << "2 went when 3 came";
  EXPECT_EQ(kept.made(), 4u);
}

struct SymbolCase {
  const char* name;  // a glyph, an artwork, a template artwork
  int side;
  std::optional<QColor> tint;
  qreal ratio;
};

// One cache serves all cases and drawn() is expected to rise by exactly one per case, so a new
// case must differ from the others in name, side, tint or ratio.
TEST(LookSymbolPixmaps, AKeptSymbolIsTheSymbolDrawnAfresh) {
  const SymbolCase cases[] = {
      {"pin.fill", 9, QColor(0xA0A4AB), 2},       {"bell.slash.fill", 12, QColor(0x646B76), 1},
      {"flag.slash", 16, QColor(Qt::red), 2},     {"room-rocket-color", 26, std::nullopt, 2},
      {"room-rocket", 26, QColor(0x1C2430), 1.5}, {"BrandMark", 40, std::nullopt, 1},
  };
  SymbolPixmaps symbols;
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const SymbolCase& test = cases[index];
    // The reference picture comes straight from SymbolImage, not through the cache under test.
    const QImage fresh = SymbolImage::named(test.name)->image(test.side, test.tint, test.ratio);
    const QPixmap drawn = symbols.pixmap(test.name, test.side, test.tint, test.ratio);
    const QPixmap kept = symbols.pixmap(test.name, test.side, test.tint, test.ratio);
    EXPECT_EQ(asImage(drawn), fresh.convertToFormat(QImage::Format_ARGB32_Premultiplied)) << "case " << index;
    EXPECT_EQ(asImage(kept), asImage(drawn)) << "case " << index;
    EXPECT_EQ(kept.devicePixelRatio(), test.ratio) << "case " << index;
    EXPECT_EQ(symbols.drawn(), index + 1) << "case " << index << ": the second ask draws nothing";
  }
}

TEST(LookSymbolPixmaps, AnotherColourOrRatioIsAnotherSymbol) {
  SymbolPixmaps symbols;
  const QColor light(0x747A85);
  const QColor dark(0x9AA0A9);
  const QImage inLight = asImage(symbols.pixmap("chevron.down", 9, light, 2));
  const QImage inDark = asImage(symbols.pixmap("chevron.down", 9, dark, 2));
  EXPECT_NE(inLight, inDark) << "a switch of appearance shows the new colour";
  // Compared without conversion on the right, so image() itself must deliver premultiplied ARGB32
  // for this to hold.
  EXPECT_EQ(inDark, SymbolImage::named("chevron.down")->image(9, dark, 2));
  // Same red, green and blue, only the alpha differs: a key made of the three channels alone would
  // hand back the opaque symbol.
  QColor halfLight = light;
  halfLight.setAlphaF(0.5f);
  EXPECT_NE(asImage(symbols.pixmap("chevron.down", 9, halfLight, 2)), inLight) << "alpha is part of the colour";
  const QPixmap onePixelPerPoint = symbols.pixmap("chevron.down", 9, light, 1);
  EXPECT_EQ(onePixelPerPoint.size(), QSize(9, 9));
  EXPECT_EQ(symbols.pixmap("chevron.down", 9, light, 2).size(), QSize(18, 18));
  // The four are light, dark and half-transparent light at ratio 2, and light at ratio 1. The ask
  // for 18 × 18 repeats the first and adds none.
  EXPECT_EQ(symbols.drawn(), 4u);
  // Equal cache keys mean the same pixmap data, which equal pixels alone would not prove.
  EXPECT_EQ(symbols.pixmap("chevron.down", 9, light, 2).cacheKey(),
            symbols.pixmap("chevron.down", 9, light, 2).cacheKey());
}

TEST(LookSymbolPixmaps, NothingToDrawIsANullPixmapAndTheCacheStaysBounded) {
  SymbolPixmaps symbols(3);
  EXPECT_TRUE(symbols.pixmap("room-planet", 10, std::nullopt, 1).isNull());
  EXPECT_TRUE(symbols.pixmap("pin", 0, std::nullopt, 1).isNull());
  EXPECT_TRUE(symbols.pixmap("pin", 10, std::nullopt, 0).isNull());
  // NaN fails every ordering comparison, so a test such as ratio <= 0 would let it pass; it needs
  // a case of its own beside zero.
  EXPECT_TRUE(symbols.pixmap("pin", 10, std::nullopt, std::numeric_limits<qreal>::quiet_NaN()).isNull());
  // Twenty sides are twenty keys, far more than the three the cache may hold, and each one must
  // still be drawn.
  for (int side = 1; side <= 20; ++side) EXPECT_FALSE(symbols.pixmap("pin", side, Qt::black, 1).isNull());
  EXPECT_EQ(symbols.size(), 3u);
}

// The text drawn in `pen` into a 160 × 24 image, by `draw`.
template <typename Draw>
QImage textImage(const QColor& pen, Draw&& draw) {
  QImage image(160, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(pen);
  // The box ends 6 pixels before the right edge and 2 above the lower one, so text that runs a
  // little past it shows up in the comparison.
  draw(painter, QRectF(4, 2, 150, 20));
  return image;
}

TEST(LookEmojiTextLines, AKeptLineIsTheLineDrawnAfresh) {
  QFont font;
  font.setPixelSize(13);
  // A short line, one too long for the 150 wide box, one with emoji that take two UTF-16 units
  // each, and an empty one.
  const QString texts[] = {
      QStringLiteral("Design"),
      QStringLiteral("Bo: hello there, anyone up for lunch today at the usual place by the river?"),
      QStringLiteral("Ship it \U0001F680 Thursday \U0001F389\U0001F389\U0001F389 with everyone"),
      QString(),
  };
  EmojiTextLines lines;
  for (std::size_t index = 0; index < std::size(texts); ++index) {
    const QString& text = texts[index];
    const auto fresh = [&](QPainter& painter, const QRectF& box) {
      drawEmojiText(painter, box, Qt::AlignLeft | Qt::AlignVCenter, text, font);
    };
    const auto kept = [&](QPainter& painter, const QRectF& box) {
      lines.draw(painter, box, Qt::AlignLeft | Qt::AlignVCenter, text, font);
    };
    // The first kept drawing lays the line out and the later ones, red included, reuse it. The
    // empty text counts as a layout too: after the fourth case laidOut() must be 4.
    const QImage drawnFresh = textImage(Qt::black, fresh);
    EXPECT_EQ(textImage(Qt::black, kept), drawnFresh) << "case " << index;
    EXPECT_EQ(textImage(Qt::black, kept), drawnFresh) << "case " << index;
    // The pen is the painter's at each draw: a kept line follows a new colour.
    EXPECT_EQ(textImage(Qt::red, kept), textImage(Qt::red, fresh)) << "case " << index;
    EXPECT_EQ(lines.laidOut(), index + 1) << "case " << index;
  }
}

TEST(LookEmojiTextLines, AnotherWidthOrFontIsAnotherLine) {
  QFont font;
  font.setPixelSize(13);
  QFont bold = font;
  bold.setBold(true);
  const QString text = QStringLiteral("Bo: hello there, anyone up for lunch today?");
  EmojiTextLines lines(4);
  // Left unfilled because only the widths returned by draw are checked here, not the pixels.
  QImage image(300, 24, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  const qreal wide = lines.draw(painter, QRectF(0, 0, 280, 20), Qt::AlignLeft, text, font);
  const qreal cut = lines.draw(painter, QRectF(0, 0, 90, 20), Qt::AlignLeft, text, font);
  const qreal boldWide = lines.draw(painter, QRectF(0, 0, 280, 20), Qt::AlignLeft, text, bold);
  EXPECT_LE(cut, 90);
  EXPECT_LT(cut, wide);
  EXPECT_GT(boldWide, wide);
  EXPECT_EQ(lines.draw(painter, QRectF(0, 0, 90, 20), Qt::AlignLeft, text, font), cut);
  // The layouts are regular at 280, regular at 90 and bold at 280; the second draw at 90 reuses
  // its line.
  EXPECT_EQ(lines.laidOut(), 3u);
  // Ten new widths on top of the three lines would make 13, yet the limit of 4 given above must
  // hold.
  for (int width = 10; width < 20; ++width) lines.draw(painter, QRectF(0, 0, width, 20), Qt::AlignLeft, text, font);
  EXPECT_EQ(lines.size(), 4u);
  // A very long text is drawn, not kept.
  const std::size_t laidOut = lines.laidOut();
  // The long text must still be cut to the box, while laidOut() stays where it was.
  EXPECT_LE(lines.draw(painter, QRectF(0, 0, 90, 20), Qt::AlignLeft, QString(5000, u'w'), font), 90);
  EXPECT_EQ(lines.laidOut(), laidOut);
}

}  // namespace
}  // namespace corvane::app::look
