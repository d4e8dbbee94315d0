#pragma once
// Small drawing helpers the shell's widgets share: the look's colours for the current appearance,
// fonts at fixed point sizes, symbols as pixmaps and labels that never read markup.
#include <optional>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include "app/look/Color.h"

namespace corvane::app::desktop {

// The appearance the application palette is drawn in (LookAppearance installs it).
look::Appearance shellAppearance();
QColor shellColor(const look::DynamicColor& color);
QColor withAlpha(QColor color, qreal opacity);

QFont shellFont(qreal pointSize, QFont::Weight weight = QFont::Normal);

// The symbol `name` tinted, on a clear square of `side` points; a null pixmap for an unknown name.
QPixmap shellSymbol(std::string_view name, int side, const std::optional<QColor>& tint);

// A label of plain text (text from people or the service is never read as markup), in `font` and
// `color`, named for accessibility by its text.
QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

}  // namespace corvane::app::desktop
