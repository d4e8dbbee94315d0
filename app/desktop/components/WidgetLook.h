#pragma once
// The look as widgets use it: symbols as icons and pixmaps, colours resolved in the current
// appearance, plain-text labels, and the model's texts as Qt's. Colours come from the current
// appearance (look::CurrentAppearance), never from a widget's palette.
#include <functional>
#include <optional>
#include <string_view>

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// A symbol of the look's registry tinted with `tint` (in its own colours without one), on a clear
// square of `side` points; an empty pixmap for a name the registry lacks. Drawn anew: views that
// paint symbols on every paint keep them in a look::SymbolPixmaps.
// The device pixel ratio a symbol kept as one image for every screen (a label's pixmap, a row
// painter's, the tray's) is drawn at: sharp on a screen of up to twice the pixels.
inline constexpr qreal kSymbolRatio = 2.0;

QPixmap symbolPixmap(std::string_view name, const std::optional<QColor>& tint, int side, qreal devicePixelRatio = 1);
QIcon symbolIcon(std::string_view name, const QColor& color, int side = 16);

// The colour in the appearance in force.
QColor resolved(NotNull<const look::CurrentAppearance> appearance, const look::DynamicColor& color);
// Runs `restyle` now and at every appearance change while `owner` lives.
void followAppearance(NotNull<const look::CurrentAppearance> appearance, QObject* owner, std::function<void()> restyle);
// Repaints `widget` at every appearance change, for a widget that resolves its colours as it paints.
void repaintOnAppearanceChange(NotNull<const look::CurrentAppearance> appearance, QWidget* widget);
// Fills the widget's background with `color` now and at every appearance change.
void fillBackground(NotNull<const look::CurrentAppearance> appearance, QWidget* widget,
                    const look::DynamicColor& color);
// The label's (or any text view's or button's) text colour.
void setTextColor(QWidget* label, const QColor& color);
// The widget's background colour (its palette's window role), for a widget that fills it.
void setBackgroundColor(QWidget* widget, const QColor& color);
// The label's (or any text view's) text in `color` now and at every appearance change (also inside
// a button, which would otherwise lend it the button's text colour).
void tintLabel(NotNull<const look::CurrentAppearance> appearance, QWidget* label, const look::DynamicColor& color);

// Plain text (never mark-up) on one line, named by its text for accessibility. Text that wraps is a
// WrappingText, which also breaks inside a word too long for its line.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// UTF-8 from the model as a QString.
inline QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace corvane::app::desktop
