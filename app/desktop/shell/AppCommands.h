#pragma once
// The application's menu commands as plain data: which menus, which items, which keys. The menu bar
// is built from this list and sends each choice to a command target.
#include <string>
#include <vector>

namespace corvane::app::desktop {

enum class AppCommand { settings, quit, help, about, checkForUpdates };

struct AppCommandItem {
  AppCommand command;
  std::string title;
  std::string shortcut;  // portable key text ("Ctrl+,"); empty: none
};

struct AppCommandMenu {
  std::string title;
  std::vector<AppCommandItem> items;
};

// File: "Settings…" Ctrl+, and "Quit" Ctrl+Q; Help: "Help and support" F1, "About Corvane Chat" and
// "Check for Updates…".
// The menu bar puts the Edit menu of the standard text commands between them.
// There is no "New Window": the application has one main window.
const std::vector<AppCommandMenu>& appCommandMenus();

// What the menu's choices reach: the home window opens its settings, the delegate checks for
// updates, the application quits or shows its about box.
class AppCommandTarget {
 public:
  virtual ~AppCommandTarget() = default;
  virtual void run(AppCommand command) = 0;
  // Asked each time a menu opens.
  virtual bool isEnabled(AppCommand command) const = 0;
};

}  // namespace corvane::app::desktop
