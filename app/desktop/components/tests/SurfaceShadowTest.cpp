// Shadows painted from one kept image in nine pieces: the pixels the layers give, for any box size,
// offset and pixel ratio, under an opaque surface or with the middle shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/SurfaceShadow.h"

namespace corvane::app::desktop {
namespace {

const SurfaceShadow kWide{QColor::fromRgbF(0, 0, 0, 0.12f), 14, QPointF(0, 8)};
const SurfaceShadow kEdge{QColor::fromRgbF(0, 0, 0, 0.05f), 1, QPointF(0, 1)};
const SurfaceShadow kSquare{QColor::fromRgbF(0, 0, 0, 0.2f), 6, QPointF(0, 0)};
const SurfaceShadow kAside{QColor(40, 0, 90, 60), 10, QPointF(-5, 3)};
const SurfaceShadow kUp{QColor(0, 0, 0, 38), 6, QPointF(4, -2)};

// The shadow under `box` on a clear image, `paint` drawing it, with the box's opaque surface over
// it when `covered`.
template <typename Paint>
QImage shadowed(const QRectF& box, qreal ratio, qreal radius, bool covered, Paint&& paint) {
  const QSize size(qRound(box.right()) + 40, qRound(box.bottom()) + 40);
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  if (covered) {
    QPainterPath surface;
    surface.addRoundedRect(box, radius, radius);
    painter.fillPath(surface, QColor(0xFDFCF9));
  }
  return image;
}

// The largest difference of one channel between two images of one size.
int largestDifference(const QImage& left, const QImage& right) {
  int largest = 0;
  for (int y = 0; y < left.height(); ++y) {
    for (int x = 0; x < left.width(); ++x) {
      const QRgb a = left.pixel(x, y);
      const QRgb b = right.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
    }
  }
  return largest;
}

struct ShadowCase {
  QRectF box;
  SurfaceShadow shadow;
  qreal radius;
  qreal ratio;
  bool covered;
};

TEST(SurfaceShadows, NinePiecesPaintWhatTheLayersPaint) {
  const ShadowCase cases[] = {
      {QRectF(12, 12, 88, 696), kWide, 24, 1, true},
      {QRectF(12, 12, 88, 696), kWide, 24, 2, true},
      {QRectF(112, 12, 340, 500), kEdge, 24, 1, true},
      {QRectF(112, 12, 340, 500), kEdge, 24, 2, true},
      {QRectF(20, 30, 67, 67), kWide, 24, 1, true},
      {QRectF(20, 30, 400, 90), kWide, 24, 2, true},
      {QRectF(8, 8, 50, 30), kSquare, 0, 1, true},
      // Falling sideways or upwards, and with nothing over the middle.
      {QRectF(30, 30, 120, 80), kAside, 12, 1, true},
      {QRectF(30, 30, 120, 80), kAside, 12, 1, false},
      {QRectF(20, 20, 60, 60), kUp, 20, 2, false},
      {QRectF(12, 12, 88, 300), kWide, 24, 1, false},
  };
  SurfaceShadows shadows;
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const ShadowCase& test = cases[index];
    const QImage layered = shadowed(test.box, test.ratio, test.radius, test.covered, [&](QPainter& painter) {
      paintLayeredShadow(painter, test.box, test.radius, test.shadow);
    });
    const QImage pieces = shadowed(test.box, test.ratio, test.radius, test.covered, [&](QPainter& painter) {
      shadows.paint(painter, test.box, test.radius, test.shadow, test.covered);
    });
    EXPECT_EQ(pieces, layered) << "case " << index;
  }
  // One image per shadow, radius and ratio, whatever the boxes' sizes and what covers them.
  EXPECT_EQ(shadows.drawn(), 7u);
}

TEST(SurfaceShadows, ABoxTooSmallOrOffWholePointsIsPaintedLayerByLayer) {
  SurfaceShadows shadows;
  for (const QRectF& box : {QRectF(10, 10, 40, 300), QRectF(10.5, 10, 200, 300)}) {
    const QImage layered =
        shadowed(box, 1, 24, true, [&](QPainter& painter) { paintLayeredShadow(painter, box, 24, kWide); });
    const QImage painted =
        shadowed(box, 1, 24, true, [&](QPainter& painter) { shadows.paint(painter, box, 24, kWide, true); });
    EXPECT_EQ(painted, layered) << box.x() << " " << box.width();
  }
  EXPECT_EQ(shadows.drawn(), 0u);
}

// A rounded surface with shadows: the kept images give the pixels the layers give, the first shadow
// lies lowest, and the shadows alone leave the surface to its own widget.
TEST(SurfaceShadows, ARoundedSurfacePaintsItsShadowsUnderItsFill) {
  const QRectF box(20, 20, 200, 120);
  const int below = 146;  // six points under the box
  const int above = 14;
  const RoundedSurface surface{QColor(0xFDFCF9), {}, 24, {kEdge, kWide}};
  SurfaceShadows kept;
  const QImage layered = shadowed(box, 1, 24, false, [&](QPainter& painter) { surface.paint(painter, box); });
  const QImage fromKept = shadowed(box, 1, 24, false, [&](QPainter& painter) { surface.paint(painter, box, kept); });
  // A kept image is blended over what lies below as a whole, the layers one by one: a point of
  // rounding apart where two shadows meet.
  ASSERT_EQ(fromKept.size(), layered.size());
  EXPECT_LE(largestDifference(fromKept, layered), 1);
  EXPECT_EQ(layered.pixelColor(120, 80), QColor(0xFDFCF9)) << "the fill over the shadows";
  EXPECT_GT(layered.pixelColor(120, below).alpha(), 0) << "a shadow falls below";
  EXPECT_EQ(layered.pixelColor(120, above).alpha(), 0) << "none above: it falls down";

  const QImage alone =
      shadowed(box, 1, 24, false, [&](QPainter& painter) { surface.paintShadows(painter, box, kept); });
  EXPECT_EQ(alone.pixelColor(120, 80).alpha(), 0) << "the middle is left to the opaque surface";
  EXPECT_EQ(alone.pixelColor(120, below), layered.pixelColor(120, below));
  EXPECT_EQ(kept.drawn(), 2u);

  // A surface of another shape takes its shadows too.
  QPainterPath bubble;
  bubble.addRoundedRect(box, 12, 12);
  const QImage shaped = shadowed(box, 1, 24, false, [&](QPainter& painter) {
    RoundedSurface{QColor(Qt::white), {}, 0, {kWide}}.paint(painter, bubble);
  });
  EXPECT_GT(shaped.pixelColor(120, below).alpha(), 0);
  EXPECT_EQ(shaped.pixelColor(120, 80), QColor(Qt::white));
}

}  // namespace
}  // namespace corvane::app::desktop
