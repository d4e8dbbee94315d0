#pragma once
// Symbols of the registry drawn once and kept as pixmaps, by name, side, tint and device pixel
// ratio. Drawing a symbol loads the glyph font or parses the artwork's SVG; copying a kept pixmap
// costs a blit. A view that paints the same few symbols on every paint keeps one of these. The
// tint and the ratio are part of the key, so a switch of appearance or of screen draws anew and
// never shows a symbol in the old colour.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QPixmap>

#include "app/look/RecentlyUsed.h"

namespace corvane::app::look {

class SymbolPixmaps {
 public:
  // Enough for the symbols of a list's rows in two appearances.
  static constexpr std::size_t kDefaultCapacity = 64;

  explicit SymbolPixmaps(std::size_t capacity = kDefaultCapacity);

  // The symbol as SymbolImage::image draws it (`side` points at the ratio, tinted unless no tint is
  // given), as a pixmap of that ratio; a null pixmap for a name the registry lacks, a side
  // under one point or a ratio that is not positive.
  QPixmap pixmap(std::string_view name, int side, const std::optional<QColor>& tint, qreal devicePixelRatio);

  std::size_t size() const { return kept_.size(); }
  // How many pixmaps were drawn: one per symbol, side, tint and ratio while it stays kept.
  std::size_t drawn() const { return kept_.made(); }

 private:
  struct Key {
    std::string name;
    int side = 0;
    std::optional<QRgba64> tint;
    qreal ratio = 1;
    bool operator<(const Key& other) const;
  };
  RecentlyUsed<Key, QPixmap> kept_;
};

}  // namespace corvane::app::look
