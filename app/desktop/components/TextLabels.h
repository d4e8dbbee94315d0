#pragma once
// The labels every area builds its texts and symbols from: plain text (never mark-up) on one line or
// wrapping, a symbol, and a symbol before a text, each in a colour of the look that follows the
// appearance for as long as the label lives.
#include <optional>
#include <string_view>

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// Plain text in `font` and `color` at `opacity`, named for accessibility by its text: one line, or
// the program's own sentence broken between words once told to wrap (setWordWrap).
QLabel* textLabel(NotNull<const look::CurrentAppearance> appearance, const QString& text, const QFont& font,
                  const look::DynamicColor& color, QWidget* parent = nullptr, qreal opacity = 1.0);

// Plain text that wraps, inside a word too long for its line too, in `color`; in `font`, or the
// font it inherits without one.
WrappingText* wrappingLabel(NotNull<const look::CurrentAppearance> appearance, const QString& text,
                            const std::optional<QFont>& font, const look::DynamicColor& color,
                            QWidget* parent = nullptr);

// The symbol `name` of the look's registry, `side` points square, in `color`. Drawn at least at
// kSymbolRatio, so that it stays sharp on a screen of up to twice the pixels.
QLabel* symbolLabel(NotNull<const look::CurrentAppearance> appearance, std::string_view name, int side,
                    const look::DynamicColor& color, QWidget* parent = nullptr);

// A symbol `symbolSide` points square before the program's own sentence, broken between words, both in
// `color`, in one row named by the sentence; the symbol stands by the first line.
QWidget* labelWithSymbol(NotNull<const look::CurrentAppearance> appearance, std::string_view symbol, int symbolSide,
                         const QString& text, const QFont& font, const look::DynamicColor& color,
                         QWidget* parent = nullptr);

}  // namespace corvane::app::desktop
