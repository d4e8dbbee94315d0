#include "app/desktop/components/SurfaceShadow.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace corvane::app::desktop {

namespace {

constexpr int kLayers = 4;

int pointsUp(qreal value) { return static_cast<int>(std::ceil(std::max<qreal>(0, value))); }

// Where the shadow reaches around its box, in whole points, and how far in from the box's edges its
// corner pieces go: past the rounded corners of every layer, however far it falls.
struct ShadowExtent {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int corner = 0;

  ShadowExtent(const SurfaceShadow& shadow, qreal radius) {
    const QMargins reach = shadow.reach();
    left = reach.left();
    right = reach.right();
    top = reach.top();
    bottom = reach.bottom();
    corner = pointsUp(radius + std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()))) + 1;
  }
  // The side of the small box the image is drawn around: two corners and one point between.
  int box() const { return 2 * corner + 1; }
};

// Each layer's share of the shadow's colour: the layers together give about its alpha.
QColor shadowLayerColor(const SurfaceShadow& shadow) {
  QColor layer = shadow.color;
  layer.setAlpha(static_cast<int>(255 * shadow.color.alphaF() / kLayers));
  return layer;
}

bool wholePoints(const QRectF& rect) { return QRectF(rect.toRect()) == rect; }

// Draws the source piece `from` (in points of the image) into `to`, stretching it when the sizes differ.
void drawPiece(QPainter& painter, const QPixmap& image, const QRectF& to, const QRectF& from) {
  if (to.isEmpty()) return;
  const qreal ratio = image.devicePixelRatio();
  painter.drawPixmap(to, image, QRectF(from.topLeft() * ratio, from.size() * ratio));
}

}  // namespace

QMargins SurfaceShadow::reach() const {
  const qreal spread = blur / 2;
  return {pointsUp(spread - offset.x()), pointsUp(spread - offset.y()), pointsUp(spread + offset.x()),
          pointsUp(spread + offset.y())};
}

void paintLayeredShadow(QPainter& painter, const QRectF& box, qreal radius, const SurfaceShadow& shadow) {
  const QColor layerColor = shadowLayerColor(shadow);
  painter.save();
  painter.setPen(Qt::NoPen);
  for (int layer = kLayers; layer >= 1; --layer) {
    const qreal spread = shadow.blur * layer / kLayers / 2;
    QPainterPath shape;
    shape.addRoundedRect(box.translated(shadow.offset).adjusted(-spread, -spread, spread, spread), radius + spread,
                         radius + spread);
    painter.fillPath(shape, layerColor);
  }
  painter.restore();
}

void paintLayeredShadow(QPainter& painter, const QPainterPath& outline, const SurfaceShadow& shadow) {
  const QColor layerColor = shadowLayerColor(shadow);
  const QPainterPath fallen = outline.translated(shadow.offset);
  for (int layer = kLayers; layer >= 1; --layer) {
    QPainterPathStroker widen;
    widen.setJoinStyle(Qt::RoundJoin);
    widen.setWidth(shadow.blur * layer / kLayers);
    painter.fillPath(shadow.blur > 0 ? fallen.united(widen.createStroke(fallen)) : fallen, layerColor);
  }
}

void SurfaceShadows::paint(QPainter& painter, const QRectF& box, qreal radius, const SurfaceShadow& shadow,
                           bool opaqueOver) {
  const ShadowExtent extent(shadow, radius);
  if (!wholePoints(box) || box.width() < extent.box() || box.height() < extent.box()) {
    paintLayeredShadow(painter, box, radius, shadow);
    return;
  }
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const int side = extent.box();
  const QSize size(extent.left + side + extent.right, extent.top + side + extent.bottom);
  const QPixmap image = kept_.get(Key{shadow, radius, ratio}, [&] {
    QImage drawn((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter imagePainter(&drawn);
    imagePainter.setRenderHint(QPainter::Antialiasing);
    paintLayeredShadow(imagePainter, QRectF(extent.left, extent.top, side, side), radius, shadow);
    imagePainter.end();
    return QPixmap::fromImage(drawn);
  });

  // Three columns and three rows of pieces, in the image and around the box.
  const qreal fromX[] = {0, qreal(extent.left + extent.corner), qreal(extent.left + extent.corner + 1),
                         qreal(size.width())};
  const qreal fromY[] = {0, qreal(extent.top + extent.corner), qreal(extent.top + extent.corner + 1),
                         qreal(size.height())};
  const qreal toX[] = {box.left() - extent.left, box.left() + extent.corner, box.right() - extent.corner,
                       box.right() + extent.right};
  const qreal toY[] = {box.top() - extent.top, box.top() + extent.corner, box.bottom() - extent.corner,
                       box.bottom() + extent.bottom};
  painter.save();
  // A stretched edge repeats its one point exactly.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      if (row == 1 && col == 1 && opaqueOver) continue;
      drawPiece(painter, image, QRectF(QPointF(toX[col], toY[row]), QPointF(toX[col + 1], toY[row + 1])),
                QRectF(QPointF(fromX[col], fromY[row]), QPointF(fromX[col + 1], fromY[row + 1])));
    }
  }
  painter.restore();
}

}  // namespace corvane::app::desktop
