#include "app/desktop/shell/ShellLook.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {

look::Appearance shellAppearance() {
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? look::Appearance::dark
                                                                                : look::Appearance::light;
}

QColor shellColor(const look::DynamicColor& color) { return color.resolve(shellAppearance()); }

QColor withAlpha(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QFont shellFont(qreal pointSize, QFont::Weight weight) {
  QFont font;
  // The sizes are the screens' points, one logical pixel each.
  font.setPixelSize(std::max(1, qRound(pointSize)));
  font.setWeight(weight);
  return font;
}

QPixmap shellSymbol(std::string_view name, int side, const std::optional<QColor>& tint) {
  const auto symbol = look::SymbolImage::named(name);
  if (!symbol) return {};
  return QPixmap::fromImage(symbol->image(side, tint, 2.0));
}

QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAccessibleName(text);
  setLabelColor(label, color);
  return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}

}  // namespace corvane::app::desktop
