#pragma once
// Taking widgets out of view while a signal may still be on its way through them.
class QLayout;
class QWidget;

namespace corvane::app::desktop {

// Takes a widget out of view and deletes it once the event loop comes round: it may be the sender
// of the signal being handled. It stays a child (its parent deletes it if that goes first) and
// loses its accessible name, so that nothing finds it meanwhile.
void retireWidget(QWidget* widget);
// Takes every item of `layout` after the first `keep` out of it, retiring their widgets.
void retireLayoutItems(QLayout* layout, int keep = 0);

}  // namespace corvane::app::desktop
