#pragma once
// Small drawing helpers the shell's widgets share: the ratio its symbols are drawn at, labels that
// never read markup and its painted lists. Colours come from the application's one current
// appearance, which the widgets are given; labels made here restyle through it when it changes.
#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QString>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class WrappingText;

// The device pixel ratio the shell draws its symbols at, whatever the screen's.
inline constexpr qreal kShellSymbolRatio = 2.0;

// A label of plain text (text from people or the service is never read as markup), in `font` and
// `color` at `opacity`, named for accessibility by its text; recoloured when `appearance` changes.
QLabel* plainTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                       const look::DynamicColor& color, QWidget* parent = nullptr, qreal opacity = 1.0);
// The same for text from outside (an error, a service's detail, a search): a word too long for
// the width wraps inside it instead of running past the edge.
WrappingText* wrappingTextLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                                const look::DynamicColor& color, QWidget* parent = nullptr);
// A label showing the symbol `name`, tinted with `color` in `appearance`.
QLabel* symbolLabel(const look::CurrentAppearance& appearance, std::string_view name, int side,
                    const look::DynamicColor& color, QWidget* parent);
// Repaints `widget` whenever `appearance` changes, for widgets that resolve colours as they paint.
void repaintOnAppearanceChange(const look::CurrentAppearance& appearance, QWidget* widget);
// Sets up a list whose delegate paints every row over its container: no frame, no scroll bars of
// its own (the container scrolls), per-pixel placement, one selection, hover tracked, no fill.
void setUpPaintedList(QListView& list);

}  // namespace corvane::app::desktop
