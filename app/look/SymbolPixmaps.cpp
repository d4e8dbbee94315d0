/*
 * Draws a symbol once and hands out copies of the kept pixmap: pixmap builds a key from its
 * arguments, and the cache runs the drawing lambda only on a miss.
 */
#include "app/look/SymbolPixmaps.h"

#include <cmath>
#include <tuple>

#include "app/look/SymbolImage.h"

namespace corvane::app::look {

namespace {

// QRgba64 has no order of its own; its 64 bits do.
std::optional<quint64> tintBits(const std::optional<QRgba64>& tint) {
  // No tint sorts before any tint, so untinted and black stay separate entries.
  return tint ? std::optional<quint64>(static_cast<quint64>(*tint)) : std::nullopt;
}

}  // namespace

bool SymbolPixmaps::Key::operator<(const Key& other) const {
  return std::tuple(std::string_view(name), side, tintBits(tint), ratio) <
         std::tuple(std::string_view(other.name), other.side, tintBits(other.tint), other.ratio);
}

SymbolPixmaps::SymbolPixmaps(std::size_t capacity) : kept_(capacity) {}

QPixmap SymbolPixmaps::pixmap(std::string_view name, int side, const std::optional<QColor>& tint,
                              qreal devicePixelRatio) {
  // Checked before the key is built, because a NaN ratio would break the ordering the map relies
  // on.
  if (side < 1 || !std::isfinite(devicePixelRatio) || devicePixelRatio <= 0) return {};
  Key key{std::string(name), side, tint ? std::optional<QRgba64>(tint->rgba64()) : std::nullopt, devicePixelRatio};
  return kept_.get(key, [&] {
    const std::optional<SymbolImage> symbol = SymbolImage::named(name);
    // The null pixmap is kept too, so an unknown name takes up an entry.
    if (!symbol) return QPixmap();
    QPixmap drawn = QPixmap::fromImage(symbol->image(side, tint, devicePixelRatio));
    drawn.setDevicePixelRatio(devicePixelRatio);
    return drawn;
  });
}

}  // namespace corvane::app::look
