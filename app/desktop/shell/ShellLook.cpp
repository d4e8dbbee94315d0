#include "app/desktop/shell/ShellLook.h"

#include <string>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"

namespace corvane::app::desktop {

QLabel* plainTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                       const look::DynamicColor& color, QWidget* parent, qreal opacity) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAccessibleName(text);
  appearance.follow(label, [label, &appearance, color, opacity] {
    setTextColor(label, look::withOpacity(appearance.resolve(color), opacity));
  });
  return label;
}

WrappingText* wrappingTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                                const look::DynamicColor& color, QWidget* parent) {
  auto* label = new WrappingText(text, parent);
  label->setFont(font);
  appearance.follow(label, [label, &appearance, color] { setTextColor(label, appearance.resolve(color)); });
  return label;
}

QLabel* symbolLabel(const look::CurrentAppearance& appearance, std::string_view name, int side,
                    const look::DynamicColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  appearance.follow(label, [label, &appearance, symbol = std::string(name), side, color] {
    label->setPixmap(symbolPixmap(symbol, appearance.resolve(color), side, kShellSymbolRatio));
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
