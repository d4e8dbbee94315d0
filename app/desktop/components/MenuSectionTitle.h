#pragma once
// The title over a group of a menu's items, in the look of the program's form section headers (the
// header's font and inset, the secondary text colour) rather than the platform's stock section.
#include "app/desktop/components/NotNull.h"

class QMenu;
class QString;
class QWidgetAction;

namespace corvane::app::look {
class CurrentAppearance;
}

namespace corvane::app::desktop {

// Adds the title to `menu` as an item that the keyboard and the mouse pass over. `appearance`
// outlives the menu; none: light.
QWidgetAction* addMenuSectionTitle(QMenu& menu, const QString& title,
                                   NotNull<const look::CurrentAppearance> appearance);

}  // namespace corvane::app::desktop
