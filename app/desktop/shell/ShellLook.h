#pragma once
// Small drawing helpers the shell's widgets share: the look's colours for the current appearance,
// fonts at fixed point sizes, symbols as pixmaps and labels that never read markup. Colours set
// through them follow the appearance when it changes (LookAppearance installs a new palette)
// within a view that watches it.
#include <functional>
#include <optional>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// The appearance the application palette is drawn in.
look::Appearance shellAppearance();
QColor shellColor(const look::DynamicColor& color);
QColor withAlpha(QColor color, qreal opacity);

QFont shellFont(qreal pointSize, QFont::Weight weight = QFont::Normal);

// The device pixel ratio the shell draws its symbols at, whatever the screen's.
inline constexpr qreal kShellSymbolRatio = 2.0;

// The symbol `name` (tinted unless no tint is given) on a clear square of `side` points; a null
// pixmap for an unknown name. Drawn anew: views that paint symbols on every paint keep them in a
// look::SymbolPixmaps.
QPixmap shellSymbol(std::string_view name, int side, const std::optional<QColor>& tint);

// Runs `restyle` now and again whenever the appearance changes, while `widget` lives, as part of
// the view whose watch it is under.
void followAppearance(QWidget* widget, std::function<void()> restyle);
// Makes `view` restyle everything under it that follows the appearance, and repaint, when the
// appearance changes. Each screen and each widget that may stand alone watches for itself.
void watchAppearance(QWidget* view);

// A label of plain text (text from people or the service is never read as markup), in `font` and
// `color` at `opacity`, named for accessibility by its text; recoloured when `appearance` changes.
QLabel* plainTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                       const look::DynamicColor& color, QWidget* parent = nullptr, qreal opacity = 1.0);
// A label showing the symbol `name`, tinted with `color` in `appearance`.
QLabel* symbolLabel(const look::CurrentAppearance& appearance, std::string_view name, int side,
                    const look::DynamicColor& color, QWidget* parent);
// Repaints `widget` whenever `appearance` changes, for widgets that resolve colours as they paint.
void repaintOnAppearanceChange(const look::CurrentAppearance& appearance, QWidget* widget);

QLabel* plainTextLabel(const QString& text, const QFont& font, const look::DynamicColor& color,
                       QWidget* parent = nullptr, qreal opacity = 1.0);
// A label showing the symbol `name`, tinted with `color`.
QLabel* symbolLabel(std::string_view name, int side, const look::DynamicColor& color, QWidget* parent);

}  // namespace corvane::app::desktop
