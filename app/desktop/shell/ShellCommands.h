#pragma once
// The menu's commands carried out: settings and help through the home window's hooks, the update check
// through the delegate, the about box, and quitting.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/async/Executor.h"
#include "app/desktop/shell/AppCommands.h"
#include "app/desktop/shell/AppDelegate.h"

namespace corvane::app::desktop {

class ShellCommands final : public AppCommandTarget {
 public:
  struct Hooks {
    std::function<void()> openSettings;  // the home window's settings sheet
    std::function<void()> quit;
    std::function<QWidget*()> window;    // what the about box sits over
    std::function<void()> openHelp;      // the help sheet over the main window
    std::function<bool()> signedIn;      // help needs the signed-in service
  };
  // The delegate and the executor must outlive the commands and the checks they start.
  ShellCommands(AppDelegate& delegate, async::Executor& mainThread, Hooks hooks)
      : delegate_(delegate), mainThread_(mainThread), hooks_(std::move(hooks)) {}

  void run(AppCommand command) override;
  bool isEnabled(AppCommand command) const override;

 private:
  AppDelegate& delegate_;
  async::Executor& mainThread_;
  Hooks hooks_;
};

}  // namespace corvane::app::desktop
