// The one rounded surface: fill, border along the same outline, a radius or a capsule's.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"

namespace corvane::app::desktop {
namespace {

// The image starts out transparent, so an alpha of 0 in the result means that the surface did not
// paint there.
QImage painted(const RoundedSurface& surface, QSize size = QSize(40, 20)) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  surface.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

TEST(RoundedSurface, OutlineRadiusAndCapsule) {
  struct Case {
    const char* name;
    qreal radius;
    bool cornerClear;  // the pixel in the top-left corner stays unpainted
  };
  const Case cases[] = {{"square", 0, false}, {"rounded", 6, true}, {"capsule", RoundedSurface::kCapsule, true}};
  for (const Case& shape : cases) {
    const QImage image = painted(RoundedSurface{QColor(Qt::red), {}, shape.radius});
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::red)) << shape.name;
    // Comparing two booleans checks both directions: the square must reach the corner pixel, and
    // the rounded shapes must leave it clear.
    EXPECT_EQ(image.pixelColor(0, 0).alpha() == 0, shape.cornerClear) << shape.name;
  }
  // A capsule's ends are half circles: its radius is half the height, whatever the width.
  const RoundedSurface capsule{QColor(Qt::red), {}, RoundedSurface::kCapsule};
  // The expected radii are 10 for the first box and 15 for the second, so a capsule of fixed
  // radius would fail one of them.
  for (const QRectF box : {QRectF(0, 0, 40, 20), QRectF(0, 0, 90, 30)}) {
    const RoundedSurface halfHeight{QColor(Qt::red), {}, box.height() / 2};
    EXPECT_EQ(capsule.outline(box), halfHeight.outline(box)) << box.width() << "x" << box.height();
  }
}

TEST(RoundedSurface, BorderOverTheFillAndNothingElse) {
  const QImage bordered = painted(RoundedSurface{QColor(Qt::white), QPen(QColor(Qt::blue), 2), 0});
  // Row 0 lies under a pen 2 wide that follows the box's edge; row 10 is half way down, out of its
  // reach.
  EXPECT_EQ(bordered.pixelColor(20, 0), QColor(Qt::blue)) << "the border lies over the fill's edge";
  EXPECT_EQ(bordered.pixelColor(20, 10), QColor(Qt::white));
  const QImage outlineOnly = painted(RoundedSurface{Qt::NoBrush, QPen(QColor(Qt::blue), 2), 0});
  EXPECT_EQ(outlineOnly.pixelColor(20, 0), QColor(Qt::blue));
  EXPECT_EQ(outlineOnly.pixelColor(20, 10).alpha(), 0) << "no fill: the inside stays clear";
}

TEST(RoundedSurface, LeavesThePaintersStateAsItWas) {
  QImage image(QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // The pen and brush differ from the surface's own in colour, and the pen in width too, so
  // anything left behind would show.
  painter.setPen(QPen(QColor(Qt::green), 3));
  painter.setBrush(QColor(Qt::yellow));
  RoundedSurface{QColor(Qt::red), QPen(QColor(Qt::blue), 1), 4}.paint(painter, QRectF(0, 0, 20, 20));
  EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
  EXPECT_EQ(painter.pen().widthF(), 3);
  EXPECT_EQ(painter.brush().color(), QColor(Qt::yellow));
  // Antialiasing is off in a new painter, so finding it on would mean that painting the surface
  // had left it set.
  EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}

}  // namespace
}  // namespace corvane::app::desktop
