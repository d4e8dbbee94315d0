#pragma once
// The main window's menu bar, built from the command list and wired to a command target.
#include <QMenuBar>

#include "app/desktop/shell/AppCommands.h"

namespace corvane::app::desktop {

// Each item is named by its title for accessibility and enabled as the target says when its menu
// opens. The target must outlive the menu bar.
QMenuBar* buildAppMenuBar(AppCommandTarget& target, QWidget* parent = nullptr);

}  // namespace corvane::app::desktop
