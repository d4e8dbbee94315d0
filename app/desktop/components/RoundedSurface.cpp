/*
 * Paints shadows first, then the fill, then the border, so each covers the one before. The three
 * paint() overloads differ in where shadows come from: drawn afresh for a box, taken from the
 * caller's kept images, or drawn along a given path; all of them finish in paintShape().
 */
#include "app/desktop/components/RoundedSurface.h"

namespace corvane::app::desktop {

namespace {

// Keeps the painter's antialiasing as it was while a surface is painted with it on.
class AntialiasedScope {
 public:
  explicit AntialiasedScope(QPainter& painter)
      : painter_(painter), antialiased_(painter.testRenderHint(QPainter::Antialiasing)) {
    painter_.setRenderHint(QPainter::Antialiasing);
  }
  // Restores the value read at construction, so nested scopes leave the outer one's antialiasing
  // on.
  ~AntialiasedScope() { painter_.setRenderHint(QPainter::Antialiasing, antialiased_); }
  AntialiasedScope(const AntialiasedScope&) = delete;
  AntialiasedScope& operator=(const AntialiasedScope&) = delete;

 private:
  QPainter& painter_;
  bool antialiased_;
};

}  // namespace

// A capsule 28 high gets corners of 14.
qreal RoundedSurface::cornerRadius(const QRectF& box) const { return radius == kCapsule ? box.height() / 2 : radius; }

QPainterPath RoundedSurface::outline(const QRectF& box) const {
  const qreal corner = cornerRadius(box);
  QPainterPath path;
  path.addRoundedRect(box, corner, corner);
  return path;
}

void RoundedSurface::paint(QPainter& painter, const QRectF& box) const {
  const AntialiasedScope antialiased(painter);
  for (const SurfaceShadow& shadow : shadows) paintLayeredShadow(painter, box, cornerRadius(box), shadow);
  paintShape(painter, outline(box));
}

void RoundedSurface::paint(QPainter& painter, const QRectF& box, SurfaceShadows& kept) const {
  const AntialiasedScope antialiased(painter);
  paintShadows(painter, box, kept);
  paintShape(painter, outline(box));
}

void RoundedSurface::paintShadows(QPainter& painter, const QRectF& box, SurfaceShadows& kept) const {
  // Needed for direct calls; inside paint() the hint is on already and stays on.
  const AntialiasedScope antialiased(painter);
  // isOpaque() is false for a missing or translucent fill, through which the shadow could be seen.
  for (const SurfaceShadow& shadow : shadows) kept.paint(painter, box, cornerRadius(box), shadow, fill.isOpaque());
}

void RoundedSurface::paint(QPainter& painter, const QPainterPath& shape) const {
  const AntialiasedScope antialiased(painter);
  for (const SurfaceShadow& shadow : shadows) paintLayeredShadow(painter, shape, shadow);
  paintShape(painter, shape);
}

void RoundedSurface::paintShape(QPainter& painter, const QPainterPath& shape) const {
  if (fill.style() != Qt::NoBrush) painter.fillPath(shape, fill);
  if (border) painter.strokePath(shape, *border);
}

}  // namespace corvane::app::desktop
