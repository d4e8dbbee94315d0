#include "app/desktop/shell/ShellCommands.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/async/Run.h"
#include "app/desktop/shell/AboutBox.h"

namespace corvane::app::desktop {

void ShellCommands::run(AppCommand command) {
  switch (command) {
    case AppCommand::settings:
      if (hooks_.openSettings) hooks_.openSettings();
      return;
    case AppCommand::quit:
      if (hooks_.quit) hooks_.quit();
      return;
    case AppCommand::help:
      if (isEnabled(command) && hooks_.openHelp) hooks_.openHelp();
      return;
    case AppCommand::about:
      makeAboutBox(hooks_.window ? hooks_.window() : nullptr, QCoreApplication::applicationVersion())->open();
      return;
    case AppCommand::checkForUpdates:
      // A check the user asked for: it always asks the feed and tells what it found.
      if (delegate_.hasUpdater()) async::spawnDetached(mainThread_, delegate_.checkForUpdates(true));
      return;
  }
}

bool ShellCommands::isEnabled(AppCommand command) const {
  if (command == AppCommand::help) return hooks_.signedIn && hooks_.signedIn();
  return command != AppCommand::checkForUpdates || delegate_.hasUpdater();
}

}  // namespace corvane::app::desktop
