#pragma once
// Drawing helpers the lock's screens share: labels of plain text that restyle with the appearance,
// and the canvas every lock screen and PIN sheet stands on.
#include <QFont>
#include <QLabel>
#include <QWidget>

#include "app/desktop/components/WrappingText.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// A word-wrapped label of plain text, centred, its text at the top; its owner colours it
// (setTextColor).
QLabel* lockTextLabel(const QFont& font, QWidget* parent);
// The same for text from the system or the service, which also breaks inside a word too long for a line.
WrappingText* lockWrappingText(const QFont& font, QWidget* parent);

// Fills `widget`'s background with Palette.canvas, following the appearance.
void paintOnCanvas(const look::CurrentAppearance& appearance, QWidget& widget);

}  // namespace corvane::app::desktop
