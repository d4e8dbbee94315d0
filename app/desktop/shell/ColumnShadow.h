#pragma once
// The soft shadow under a rounded column of the home window, drawn as a few widening translucent
// layers (close enough to a blur for a backdrop). Drawing the layers fills the whole column several
// times over, so ColumnShadows draws each shadow once, around a small column, and paints a column
// of any size from that image in nine pieces: the corners as they are, the straight edges stretched
// (a shadow is the same all along an edge), the middle left out.
#include <cstddef>
#include <tuple>

#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include "app/look/RecentlyUsed.h"

namespace corvane::app::desktop {

struct ColumnShadowStyle {
  qreal opacity = 0;  // of all the layers together
  qreal blur = 0;     // how far the outermost layer reaches beyond the column, both sides together
  qreal down = 0;     // how far the shadow falls below the column; not negative
  qreal radius = 0;   // the column's corner radius

  bool operator<(const ColumnShadowStyle& other) const {
    return std::tie(opacity, blur, down, radius) < std::tie(other.opacity, other.blur, other.down, other.radius);
  }
};

// Draws the shadow's layers under `column`, every time.
void paintLayeredShadow(QPainter& painter, const QRectF& column, const ColumnShadowStyle& style);

class ColumnShadows {
 public:
  // Paints the style's shadow under `column`, a rectangle of whole points, as paintLayeredShadow
  // would, except the middle of the shadow, well inside the column: for a column whose opaque
  // surface is painted over it. A column too small for the nine pieces (or not on whole points)
  // is drawn layer by layer.
  void paint(QPainter& painter, const QRectF& column, const ColumnShadowStyle& style);

  // How many shadow images were drawn: one per style and pixel ratio while it stays kept.
  std::size_t drawn() const { return kept_.made(); }

 private:
  struct Key {
    ColumnShadowStyle style;
    qreal ratio = 1;
    bool operator<(const Key& other) const { return std::tie(style, ratio) < std::tie(other.style, other.ratio); }
  };
  // A window's few columns in a screen or two.
  look::RecentlyUsed<Key, QPixmap> kept_{8};
};

}  // namespace corvane::app::desktop
