#include "app/desktop/shell/ColumnShadow.h"

#include <cmath>

#include <QImage>
#include <QPainterPath>

namespace corvane::app::desktop {

namespace {

constexpr int kLayers = 4;

// Where the shadow reaches around its column, in whole points, and how far in from the column's
// edges its corner pieces go: past the rounded corners of every layer, however far it falls.
struct ShadowExtent {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int corner = 0;

  explicit ShadowExtent(const ColumnShadowStyle& style) {
    const qreal spread = style.blur / 2;
    left = right = static_cast<int>(std::ceil(spread));
    top = static_cast<int>(std::ceil(std::max<qreal>(0, spread - style.down)));
    bottom = static_cast<int>(std::ceil(spread + style.down));
    corner = static_cast<int>(std::ceil(style.radius + style.down)) + 1;
  }
  // The side of the small column the image is drawn around: two corners and one point between.
  int column() const { return 2 * corner + 1; }
};

bool wholePoints(const QRectF& rect) { return QRectF(rect.toRect()) == rect; }

// Draws the source piece `from` (in points of the image) into `to`, stretching it when the sizes differ.
void drawPiece(QPainter& painter, const QPixmap& image, const QRectF& to, const QRectF& from) {
  if (to.isEmpty()) return;
  const qreal ratio = image.devicePixelRatio();
  painter.drawPixmap(to, image, QRectF(from.topLeft() * ratio, from.size() * ratio));
}

}  // namespace

void paintLayeredShadow(QPainter& painter, const QRectF& column, const ColumnShadowStyle& style) {
  painter.save();
  painter.setPen(Qt::NoPen);
  for (int layer = kLayers; layer >= 1; --layer) {
    const qreal spread = style.blur * layer / kLayers / 2;
    QPainterPath shape;
    shape.addRoundedRect(column.translated(0, style.down).adjusted(-spread, -spread, spread, spread),
                         style.radius + spread, style.radius + spread);
    painter.fillPath(shape, QColor(0, 0, 0, static_cast<int>(255 * style.opacity / kLayers)));
  }
  painter.restore();
}

void ColumnShadows::paint(QPainter& painter, const QRectF& column, const ColumnShadowStyle& style) {
  const ShadowExtent extent(style);
  if (!wholePoints(column) || column.width() < extent.column() || column.height() < extent.column() || style.down < 0) {
    paintLayeredShadow(painter, column, style);
    return;
  }
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const int side = extent.column();
  const QSize size(extent.left + side + extent.right, extent.top + side + extent.bottom);
  const QPixmap image = kept_.get(Key{style, ratio}, [&] {
    QImage drawn((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter imagePainter(&drawn);
    imagePainter.setRenderHint(QPainter::Antialiasing);
    paintLayeredShadow(imagePainter, QRectF(extent.left, extent.top, side, side), style);
    imagePainter.end();
    return QPixmap::fromImage(drawn);
  });

  // Three columns and three rows of pieces, in the image and around the column.
  const qreal fromX[] = {0, qreal(extent.left + extent.corner), qreal(extent.left + extent.corner + 1),
                         qreal(size.width())};
  const qreal fromY[] = {0, qreal(extent.top + extent.corner), qreal(extent.top + extent.corner + 1),
                         qreal(size.height())};
  const qreal toX[] = {column.left() - extent.left, column.left() + extent.corner, column.right() - extent.corner,
                       column.right() + extent.right};
  const qreal toY[] = {column.top() - extent.top, column.top() + extent.corner, column.bottom() - extent.corner,
                       column.bottom() + extent.bottom};
  painter.save();
  // A stretched edge repeats its one point exactly.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      if (row == 1 && col == 1) continue;  // the middle, under the column's surface
      drawPiece(painter, image, QRectF(QPointF(toX[col], toY[row]), QPointF(toX[col + 1], toY[row + 1])),
                QRectF(QPointF(fromX[col], fromY[row]), QPointF(fromX[col + 1], fromY[row + 1])));
    }
  }
  painter.restore();
}

}  // namespace corvane::app::desktop
