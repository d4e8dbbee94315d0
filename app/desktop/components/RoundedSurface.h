#pragma once
// How every rounded area of the screens is painted: a fill, a border along the same outline, and a
// corner radius (or a capsule's, half the height). Areas that paint their own rounded box (bubbles,
// chips, fields, banners, cards, toasts, rail items) describe it here with the colours they resolve
// at paint time, so one piece of code draws them all.
#include <optional>

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

namespace corvane::app::desktop {

struct RoundedSurface {
  // A radius meaning "half the box's height": the ends are half circles.
  static constexpr qreal kCapsule = -1;

  QBrush fill = Qt::NoBrush;   // none: only the border
  std::optional<QPen> border;  // drawn over the fill, centred on the outline
  qreal radius = 0;

  // The outline of the surface over `box`.
  QPainterPath outline(const QRectF& box) const;
  // Paints the surface over `box`, antialiased; the painter's pen, brush and hints are kept.
  void paint(QPainter& painter, const QRectF& box) const;
  // Paints it along an outline of another shape (a bubble's corners are not all alike).
  void paint(QPainter& painter, const QPainterPath& outline) const;
};

}  // namespace corvane::app::desktop
