#pragma once
// A list whose delegate paints every row over its container.
#include <QListView>

namespace corvane::app::desktop {

// No frame, no scroll bars of its own (the container scrolls), per-pixel placement, one selection,
// hover tracked, no fill.
void setUpPaintedList(QListView& list);

}  // namespace corvane::app::desktop
