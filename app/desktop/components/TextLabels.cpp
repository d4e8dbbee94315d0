/*
 * Builds labels whose colour is applied by a callback handed to followAppearance, which resolves
 * it against the appearance and sets it on the label. Fonts are set once, outside that callback.
 * The row with a symbol is put together from the symbol and text builders, so both halves take the
 * same colour the same way.
 */
#include "app/desktop/components/TextLabels.h"

#include <algorithm>
#include <string>

#include <QHBoxLayout>

#include "app/desktop/components/WidgetLook.h"

namespace corvane::app::desktop {

QLabel* textLabel(NotNull<const look::CurrentAppearance> appearance, const QString& text, const QFont& font,
                  const look::DynamicColor& color, QWidget* parent, qreal opacity) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(font);
  followAppearance(appearance, label, [label, appearance, color, opacity] {
    setTextColor(label, look::withOpacity(resolved(appearance, color), opacity));
  });
  return label;
}

WrappingText* wrappingLabel(NotNull<const look::CurrentAppearance> appearance, const QString& text,
                            const std::optional<QFont>& font, const look::DynamicColor& color, QWidget* parent) {
  auto* label = new WrappingText(text, parent);
  // Without a font none is set, since an explicit one would stop the label inheriting its
  // parent's.
  if (font) label->setFont(*font);
  followAppearance(appearance, label, [label, appearance, color] { setTextColor(label, resolved(appearance, color)); });
  return label;
}

QLabel* symbolLabel(NotNull<const look::CurrentAppearance> appearance, std::string_view name, int side,
                    const look::DynamicColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  // The name is copied into a string because the callback can run after the caller's view has
  // ended.
  followAppearance(appearance, label, [label, appearance, symbol = std::string(name), side, color] {
    // Read inside the callback, so each redraw uses the label's current pixel ratio when that is
    // above kSymbolRatio.
    const qreal ratio = std::max(kSymbolRatio, label->devicePixelRatioF());
    label->setPixmap(symbolPixmap(symbol, resolved(appearance, color), side, ratio));
  });
  return label;
}

QWidget* labelWithSymbol(NotNull<const look::CurrentAppearance> appearance, std::string_view symbol, int symbolSide,
                         const QString& text, const QFont& font, const look::DynamicColor& color, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setAccessibleName(text);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QLabel* icon = symbolLabel(appearance, symbol, symbolSide, color, row);
  // The fixed square keeps a long sentence from squeezing the symbol; the text takes the remaining
  // width and wraps there.
  icon->setFixedSize(symbolSide, symbolSide);
  QLabel* words = textLabel(appearance, text, font, color, row);
  words->setWordWrap(true);
  words->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  words->setAccessibleName({});  // the row carries the name
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(words, 1);
  return row;
}

}  // namespace corvane::app::desktop
