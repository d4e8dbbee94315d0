// The home window's column shadows painted from one kept image in nine pieces: the pixels the
// layers give, for any column size and pixel ratio, under the column's opaque surface.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "app/desktop/shell/ColumnShadow.h"

namespace corvane::app::desktop {
namespace {

constexpr ColumnShadowStyle kWide{0.12, 14, 8, 24};
constexpr ColumnShadowStyle kEdge{0.05, 1, 1, 24};
constexpr ColumnShadowStyle kSquare{0.2, 6, 0, 0};

// The shadow under `column` on a clear image, `paint` drawing it, with the column's opaque surface over it.
template <typename Paint>
QImage shadowed(const QRectF& column, qreal ratio, qreal radius, Paint&& paint) {
  const QSize size(qRound(column.right()) + 40, qRound(column.bottom()) + 40);
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  QPainterPath surface;
  surface.addRoundedRect(column, radius, radius);
  painter.fillPath(surface, QColor(0xFDFCF9));
  return image;
}

struct ShadowCase {
  QRectF column;
  ColumnShadowStyle style;
  qreal ratio;
};

TEST(ColumnShadows, NinePiecesPaintWhatTheLayersPaint) {
  const ShadowCase cases[] = {
      {QRectF(12, 12, 88, 696), kWide, 1},   {QRectF(12, 12, 88, 696), kWide, 2}, {QRectF(112, 12, 340, 500), kEdge, 1},
      {QRectF(112, 12, 340, 500), kEdge, 2}, {QRectF(20, 30, 67, 67), kWide, 1},  {QRectF(20, 30, 400, 90), kWide, 2},
      {QRectF(8, 8, 50, 30), kSquare, 1},
  };
  ColumnShadows shadows;
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const ShadowCase& test = cases[index];
    const QImage layered = shadowed(test.column, test.ratio, test.style.radius,
                                    [&](QPainter& painter) { paintLayeredShadow(painter, test.column, test.style); });
    const QImage pieces = shadowed(test.column, test.ratio, test.style.radius,
                                   [&](QPainter& painter) { shadows.paint(painter, test.column, test.style); });
    EXPECT_EQ(pieces, layered) << "case " << index;
  }
  // One image per style and ratio, whatever the columns' sizes.
  EXPECT_EQ(shadows.drawn(), 5u);
}

TEST(ColumnShadows, AColumnTooSmallOrOffWholePointsIsPaintedLayerByLayer) {
  ColumnShadows shadows;
  for (const QRectF& column : {QRectF(10, 10, 40, 300), QRectF(10.5, 10, 200, 300)}) {
    const QImage layered =
        shadowed(column, 1, kWide.radius, [&](QPainter& painter) { paintLayeredShadow(painter, column, kWide); });
    const QImage painted =
        shadowed(column, 1, kWide.radius, [&](QPainter& painter) { shadows.paint(painter, column, kWide); });
    EXPECT_EQ(painted, layered) << column.x() << " " << column.width();
  }
  EXPECT_EQ(shadows.drawn(), 0u);
}

}  // namespace
}  // namespace corvane::app::desktop
