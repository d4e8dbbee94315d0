#include "app/desktop/components/WidgetLook.h"

#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {

QPixmap symbolPixmap(std::string_view name, const QColor& color, int side, qreal devicePixelRatio) {
  const std::optional<look::SymbolImage> symbol = look::SymbolImage::named(name);
  if (!symbol || side <= 0) return {};
  QPixmap pixmap = QPixmap::fromImage(symbol->image(side, color, devicePixelRatio));
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color, int side) {
  const QPixmap pixmap = symbolPixmap(name, color, side, 2);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace corvane::app::desktop
