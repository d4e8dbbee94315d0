#include "app/desktop/shell/WindowRaise.h"

namespace corvane::app::desktop {

void raiseApplicationWindow(QWidget& mainWindow, LockWindowController& lock) {
  // While locked the main window stays hidden: showing it would uncover the chats.
  if (lock.raiseLockWindow()) return;
  if (mainWindow.isMinimized()) {
    mainWindow.showNormal();
  } else {
    mainWindow.show();
  }
  mainWindow.raise();
  mainWindow.activateWindow();
}

}  // namespace corvane::app::desktop
