#include "app/desktop/components/RoundedSurface.h"

namespace corvane::app::desktop {

QPainterPath RoundedSurface::outline(const QRectF& box) const {
  const qreal corner = radius == kCapsule ? box.height() / 2 : radius;
  QPainterPath path;
  path.addRoundedRect(box, corner, corner);
  return path;
}

void RoundedSurface::paint(QPainter& painter, const QRectF& box) const { paint(painter, outline(box)); }

void RoundedSurface::paint(QPainter& painter, const QPainterPath& shape) const {
  const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::Antialiasing);
  if (fill.style() != Qt::NoBrush) painter.fillPath(shape, fill);
  if (border) painter.strokePath(shape, *border);
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

}  // namespace corvane::app::desktop
