#pragma once
// The soft shadow under a rounded surface, drawn as a few widening translucent layers (close enough
// to a blur for a backdrop). Drawing the layers fills the whole surface several times over, so
// SurfaceShadows draws each shadow once, around a small box, and paints a box of any size from that
// image in nine pieces: the corners as they are, the straight edges stretched (a shadow is the same
// all along an edge), and the middle stretched from one point or, under an opaque surface, left out.
#include <cstddef>
#include <tuple>

#include <QColor>
#include <QMargins>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include "app/look/RecentlyUsed.h"

namespace corvane::app::desktop {

struct SurfaceShadow {
  QColor color;    // its alpha is that of all the layers together
  qreal blur = 0;  // how far the outermost layer reaches beyond the surface, both sides together
  QPointF offset;  // how far the shadow falls from under the surface

  // How far it reaches beyond the surface on each side, in whole points.
  QMargins reach() const;

  bool operator<(const SurfaceShadow& other) const {
    return std::tuple(quint64(color.rgba64()), blur, offset.x(), offset.y()) <
           std::tuple(quint64(other.color.rgba64()), other.blur, other.offset.x(), other.offset.y());
  }
};

// Draws the shadow's layers under a box of corner `radius`, every time.
void paintLayeredShadow(QPainter& painter, const QRectF& box, qreal radius, const SurfaceShadow& shadow);
// The same under an outline of another shape, each layer widened by its share of the blur.
void paintLayeredShadow(QPainter& painter, const QPainterPath& outline, const SurfaceShadow& shadow);

class SurfaceShadows {
 public:
  // Paints the shadow under `box`, a rectangle of whole points, as paintLayeredShadow would; with
  // `opaqueOver`, all but the middle of the shadow, well inside the box, which the surface painted
  // over it hides. A box too small for the nine pieces (or not on whole points) is drawn layer by
  // layer.
  void paint(QPainter& painter, const QRectF& box, qreal radius, const SurfaceShadow& shadow, bool opaqueOver);

  // How many shadow images were drawn: one per shadow, radius and pixel ratio while it stays kept.
  std::size_t drawn() const { return kept_.made(); }

 private:
  struct Key {
    SurfaceShadow shadow;
    qreal radius = 0;
    qreal ratio = 1;
    bool operator<(const Key& other) const {
      return std::tie(shadow, radius, ratio) < std::tie(other.shadow, other.radius, other.ratio);
    }
  };
  // A window's few surfaces in a screen or two.
  look::RecentlyUsed<Key, QPixmap> kept_{8};
};

}  // namespace corvane::app::desktop
