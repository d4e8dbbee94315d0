#pragma once
// How the standard controls look in the application's palette, for the style that draws them:
// thin scroll bars shown only while something scrolls, a focus ring in the accent colour while
// focus came from the keyboard, and buttons filled from the palette (the default one in the accent).
#include <QColor>
#include <Qt>

#include "app/look/Color.h"

namespace corvane::app::look {

// A scroll bar's thickness and its handle's least length, in logical pixels.
inline constexpr int kScrollBarThickness = 8;
inline constexpr int kScrollHandleMinimumLength = 32;
// The handle is drawn inset from the bar's edges by this much.
inline constexpr int kScrollHandleInset = 2;

// A bar with nothing to scroll is not drawn.
inline constexpr bool scrollBarShows(int minimum, int maximum) { return maximum > minimum; }
// The handle: the text colour, faint at rest and stronger under the pointer or while dragged.
QColor scrollHandleColor(Appearance appearance, bool active);

// The focus ring's colour and the width of its line.
inline constexpr qreal kFocusRingWidth = 2;
QColor focusRingColor(Appearance appearance);
// Whether focus that arrived for `reason` shows the ring: keyboard moves (Tab, Backtab, a
// shortcut) do; a click, a popup closing or a program's choice do not. None for a window getting
// active again: the ring stays as it was.
enum class FocusRingChange { show, hide, keep };
FocusRingChange focusRingChange(Qt::FocusReason reason);

// A push button's colours in each state. A destructive button says so in the danger colour: its
// text on the plain fill, or its fill when it is the default one.
enum class ButtonRole { plain, primary, destructive, destructivePrimary };
enum class ButtonState { normal, hovered, pressed, disabled };
struct ButtonColors {
  QColor fill;
  QColor border;  // transparent: none
  QColor text;
};
ButtonColors buttonColors(Appearance appearance, ButtonRole role, ButtonState state);

// The platform's indigo, the tint of a few menu items.
inline constexpr DynamicColor kIndigo{0x5856D6, 0x7D7AFF};
inline constexpr qreal kButtonRadius = 8;

}  // namespace corvane::app::look
