#pragma once
// How every rounded area of the screens is painted: its shadows, a fill, a border along the same
// outline, and a corner radius (or a capsule's, half the height). Areas that paint their own rounded
// box (bubbles, chips, fields, banners, cards, toasts, rail items, the home window's columns)
// describe it here with the colours they resolve at paint time, so one piece of code draws them all.
#include <optional>
#include <utility>
#include <vector>

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include "app/desktop/components/SurfaceShadow.h"

namespace corvane::app::desktop {

struct RoundedSurface {
  // A radius meaning "half the box's height": the ends are half circles.
  static constexpr qreal kCapsule = -1;

  RoundedSurface(QBrush surfaceFill = Qt::NoBrush, std::optional<QPen> outlinePen = {}, qreal cornerRadius = 0,
                 std::vector<SurfaceShadow> under = {})
      : fill(std::move(surfaceFill)), border(std::move(outlinePen)), radius(cornerRadius), shadows(std::move(under)) {}

  QBrush fill;                 // none: only the border
  std::optional<QPen> border;  // drawn over the fill, centred on the outline
  qreal radius = 0;
  std::vector<SurfaceShadow> shadows;  // under the fill, the first lowest

  // The corner radius over `box`.
  qreal cornerRadius(const QRectF& box) const;
  // The outline of the surface over `box`.
  QPainterPath outline(const QRectF& box) const;
  // Paints the surface over `box`, antialiased, its shadows layer by layer; the painter's pen, brush
  // and hints are kept.
  void paint(QPainter& painter, const QRectF& box) const;
  // The same with the shadows painted from the images `kept` draws once: for a surface painted often
  // (a window's backdrop).
  void paint(QPainter& painter, const QRectF& box, SurfaceShadows& kept) const;
  // Only the shadows, for a surface its own widget paints over them afterwards.
  void paintShadows(QPainter& painter, const QRectF& box, SurfaceShadows& kept) const;
  // Paints it along an outline of another shape (a bubble's corners are not all alike); its shadows
  // widen that outline by their blur.
  void paint(QPainter& painter, const QPainterPath& outline) const;

 private:
  void paintShape(QPainter& painter, const QPainterPath& shape) const;
};

}  // namespace corvane::app::desktop
