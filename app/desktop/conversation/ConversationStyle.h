#pragma once
// The fonts, symbols and colours the conversation screen's widgets share.
#include <string_view>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QWidget>

#include "app/desktop/components/TypeScale.h"
#include "app/look/Color.h"

namespace corvane::app::desktop {

// A symbol of the look's registry, tinted, on a clear square of `side` points; empty for a name
// the registry lacks.
QPixmap symbolPixmap(std::string_view name, int side, const QColor& tint);

// The colour at an opacity (0 to 1).
QColor withOpacity(QColor color, qreal opacity);

// A word-wrapped label's width for a row `available` points wide: its text on one line when that
// fits, else all of it. Qt's own guess for wrapped labels wraps short texts early.
int wrappedLabelWidth(const QFontMetrics& metrics, const QString& text, int available);

// The widget's text colour (its palette's window text and text roles).
void setForeground(QWidget* widget, const QColor& color);
// The widget's background colour (its palette's window role), for a widget that fills it.
void setBackground(QWidget* widget, const QColor& color);

}  // namespace corvane::app::desktop
