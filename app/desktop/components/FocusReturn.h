#pragma once
// Where the keyboard goes when a sheet closes. Left to itself, a window whose focused widget went
// away while a sheet was open (a reaction chip redrawn, a row rebuilt) hands the focus to the first
// widget of its chain, the rail's logo; a sheet opened from a conversation gives it back instead.
class QDialog;
class QWidget;

namespace corvane::app::desktop {

// When `sheet` finishes, gives the focus back to the widget that had it when this was called, while
// that one still exists, shows and takes focus; otherwise to `fallback` (none: left to Qt).
void returnFocusWhenClosed(QDialog& sheet, QWidget* fallback = nullptr);

}  // namespace corvane::app::desktop
