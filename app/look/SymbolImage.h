#pragma once
// The registry of the symbols the screens draw, by the names they use: the room artwork and the
// brand mark (our own SVG drawings) and the interface glyphs (outlines of the Material Icons font).
// Every symbol draws at any size, in its own colours or tinted as a template.
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace corvane::app::look {

class SymbolImage {
 public:
  // The symbol of a name ("room-rocket", "room-rocket-color", "BrandMark", "pin.fill", ...);
  // none for a name the registry lacks.
  static std::optional<SymbolImage> named(std::string_view name);
  // Every name of the registry.
  static std::vector<std::string_view> names();

  // Draws the symbol into the largest square centred in `rect`. With a tint it is a template:
  // its shape in that colour. Without one the artwork keeps its own colours; a glyph is black.
  void paint(QPainter& painter, const QRectF& rect, const std::optional<QColor>& tint) const;
  // The symbol alone on a clear square of `side` points.
  QImage image(int side, const std::optional<QColor>& tint, qreal devicePixelRatio = 1) const;

  // True when the symbol has something to draw (its artwork loads, or its font has the glyph).
  bool drawable() const;

 private:
  struct Glyph {
    char16_t codepoint;
    bool slashed;  // a stroke across it, for a "not" form the font lacks
  };
  explicit SymbolImage(std::string_view artwork) : artwork_(artwork) {}
  explicit SymbolImage(Glyph glyph) : glyph_(glyph) {}

  void paintArtwork(QPainter& painter, const QRectF& square, const std::optional<QColor>& tint) const;
  void paintGlyph(QPainter& painter, const QRectF& square, const QColor& color) const;

  std::string_view artwork_;  // the resource name of an artwork, else empty
  Glyph glyph_{};
};

}  // namespace corvane::app::look
