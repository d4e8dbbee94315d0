/*
 * Turns the look's symbols and colours into pixmaps and palette changes for widgets, and sizes
 * wrapped labels; the functions keep no state.
 */
#include "app/desktop/conversation/ConversationStyle.h"

#include <algorithm>

#include <QGuiApplication>
#include <QPalette>

#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {

QPixmap symbolPixmap(std::string_view name, int side, const QColor& tint) {
  const std::optional<look::SymbolImage> symbol = look::SymbolImage::named(name);
  if (!symbol) return {};
  return QPixmap::fromImage(symbol->image(side, tint));
}

QColor withOpacity(QColor color, qreal opacity) {
  // Multiplies the alpha the colour already has: one at 0.5 given 0.7 ends at 0.35.
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

int wrappedLabelWidth(const QFontMetrics& metrics, const QString& text, int available) {
  // The extra point keeps a text that just fits from wrapping; a negative `available` gives 0.
  return std::max(0, std::min(metrics.horizontalAdvance(text) + 1, available));
}

void setForeground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

void setBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

}  // namespace corvane::app::desktop
