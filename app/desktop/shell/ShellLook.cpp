#include "app/desktop/shell/ShellLook.h"

#include <QPalette>

#include <string>

#include "app/desktop/components/WrappingText.h"
#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {
namespace {

void setShellLabelColor(QWidget* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}

}  // namespace

QColor withAlpha(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QPixmap shellSymbol(std::string_view name, int side, const std::optional<QColor>& tint) {
  const auto symbol = look::SymbolImage::named(name);
  if (!symbol) return {};
  return QPixmap::fromImage(symbol->image(side, tint, kShellSymbolRatio));
}

QLabel* plainTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                       const look::DynamicColor& color, QWidget* parent, qreal opacity) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAccessibleName(text);
  appearance.follow(label, [label, &appearance, color, opacity] {
    setShellLabelColor(label, withAlpha(appearance.resolve(color), opacity));
  });
  return label;
}

WrappingText* wrappingTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                                const look::DynamicColor& color, QWidget* parent) {
  auto* label = new WrappingText(text, parent);
  label->setFont(font);
  appearance.follow(label, [label, &appearance, color] { setShellLabelColor(label, appearance.resolve(color)); });
  return label;
}

QLabel* symbolLabel(const look::CurrentAppearance& appearance, std::string_view name, int side,
                    const look::DynamicColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  appearance.follow(label, [label, &appearance, symbol = std::string(name), side, color] {
    label->setPixmap(shellSymbol(symbol, side, appearance.resolve(color)));
  });
  return label;
}

void repaintOnAppearanceChange(const look::CurrentAppearance& appearance, QWidget* widget) {
  QObject::connect(&appearance, &look::CurrentAppearance::changed, widget, [widget] { widget->update(); });
}

void setUpPaintedList(QListView& list) {
  list.setFrameShape(QFrame::NoFrame);
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list.setResizeMode(QListView::Adjust);
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  list.setMouseTracking(true);
  list.viewport()->setAttribute(Qt::WA_Hover);
  list.viewport()->setAutoFillBackground(false);
}

}  // namespace corvane::app::desktop
