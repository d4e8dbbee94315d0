/*
 * Turns symbols and dynamic colours into what Qt widgets hold: pixmaps, icons and palette entries.
 * Colours are resolved in the current appearance, and the tinting helpers hand a restyle callback
 * to followAppearance, which applies the colour now and again at each change. setTextColor and
 * setBackgroundColor write a fixed colour once and follow nothing by themselves.
 */
#include "app/desktop/components/WidgetLook.h"

#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {

QPixmap symbolPixmap(std::string_view name, const std::optional<QColor>& tint, int side, qreal devicePixelRatio) {
  const std::optional<look::SymbolImage> symbol = look::SymbolImage::named(name);
  if (!symbol || side <= 0) return {};
  QPixmap pixmap = QPixmap::fromImage(symbol->image(side, tint, devicePixelRatio));
  // Qt sizes a pixmap by its pixels divided by this ratio: 32 pixels at a ratio of 2 take up 16
  // points.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color, int side) {
  const QPixmap pixmap = symbolPixmap(name, color, side, 2);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QColor resolved(NotNull<const look::CurrentAppearance> appearance, const look::DynamicColor& color) {
  return appearance->resolve(color);
}

void followAppearance(NotNull<const look::CurrentAppearance> appearance, QObject* owner,
                      std::function<void()> restyle) {
  appearance->follow(owner, std::move(restyle));
}

void repaintOnAppearanceChange(NotNull<const look::CurrentAppearance> appearance, QWidget* widget) {
  // The widget is the connection's context, so Qt drops the connection when the widget dies and
  // the lambda never meets a dead pointer.
  QObject::connect(appearance.get(), &look::CurrentAppearance::changed, widget, [widget] { widget->update(); });
}

void fillBackground(NotNull<const look::CurrentAppearance> appearance, QWidget* widget,
                    const look::DynamicColor& color) {
  widget->setAutoFillBackground(true);
  // The callback outlives this call, so it holds its own copy of the colour, not the caller's
  // reference.
  followAppearance(appearance, widget,
                   [widget, appearance, color] { setBackgroundColor(widget, resolved(appearance, color)); });
}

void tintLabel(NotNull<const look::CurrentAppearance> appearance, QWidget* label, const look::DynamicColor& color) {
  label->setForegroundRole(QPalette::WindowText);
  followAppearance(appearance, label, [label, appearance, color] {
    // Read afresh at each run, so roles set in the meantime keep their values.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, resolved(appearance, color));
    label->setPalette(palette);
  });
}

void setTextColor(QWidget* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  label->setPalette(palette);
}

void setBackgroundColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAccessibleName(text);
  return label;
}

}  // namespace corvane::app::desktop
