#pragma once
// The main window's menu bar, built from the command list and wired to a command target.
#include <QMenuBar>

#include "app/desktop/shell/AppCommands.h"

namespace corvane::app::desktop {

// Each item is named by its title for accessibility and enabled as the target says when its menu
// opens. The target must outlive the menu bar. Quit's key works from every window and sheet of the
// application, not only from the main window while nothing is modal over it.
QMenuBar* buildAppMenuBar(AppCommandTarget& target, QWidget* parent = nullptr);

// Enables each item as the target says now. A disabled item's shortcut does nothing, so what
// decides an item's state (signing in or out) must refresh the bar, not only its menus opening.
void refreshAppMenuBar(QMenuBar& bar, const AppCommandTarget& target);

}  // namespace corvane::app::desktop
