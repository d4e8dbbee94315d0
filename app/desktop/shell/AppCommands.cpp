/*
 * Builds the File and Help menus as one table on the first call; later calls return a reference to
 * that same vector.
 */
#include "app/desktop/shell/AppCommands.h"

namespace corvane::app::desktop {

const std::vector<AppCommandMenu>& appCommandMenus() {
  static const std::vector<AppCommandMenu> menus{
      {"&File",
       {{AppCommand::settings, "Settings…", "Ctrl+,"}, {AppCommand::quit, "Quit", "Ctrl+Q"}}},
      {"&Help",
       {{AppCommand::help, "Help and support", "F1"},
        {AppCommand::about, "About Corvane Chat", ""},
        {AppCommand::checkForUpdates, "Check for Updates…", ""}}},
  };
  return menus;
}

}  // namespace corvane::app::desktop
