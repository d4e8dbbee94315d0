#pragma once
// Bringing the application to the front when asked from outside (a second launch, a link no
// sign-in took, a notification click): the lock window while locked, else the main window.
#include <QWidget>

#include "app/desktop/shell/LockWindow.h"

namespace corvane::app::desktop {

void raiseApplicationWindow(QWidget& mainWindow, LockWindowController& lock);

}  // namespace corvane::app::desktop
