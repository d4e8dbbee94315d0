#include "app/desktop/shell/AppMenuBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include "app/desktop/shell/EditMenu.h"

namespace corvane::app::desktop {
namespace {

// A menu shortcut is blocked while a sheet is modal over the main window, and the other windows (the
// lock window, a dialog on its own) have no menu. A press of the quit key that reaches a widget of
// any window, no shortcut having taken it, triggers the menu's own action.
class QuitKeyWatch final : public QObject {
 public:
  explicit QuitKeyWatch(QAction& quit) : QObject(&quit), quit_(quit) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat() || !quit_.shortcuts().contains(QKeySequence(key->keyCombination()))) return false;
    // Accepted, so that the press does not go on to the widget's parents and quit again.
    key->accept();
    quit_.trigger();
    return true;
  }

 private:
  QAction& quit_;
};

}  // namespace

QMenuBar* buildAppMenuBar(AppCommandTarget& target, QWidget* parent) {
  auto* bar = new QMenuBar(parent);
  bar->setAccessibleName(QStringLiteral("Menu bar"));
  const std::vector<AppCommandMenu>& menus = appCommandMenus();
  for (std::size_t index = 0; index < menus.size(); ++index) {
    const AppCommandMenu& menuItems = menus[index];
    // The Edit menu stands where a desktop user looks for it: right after File.
    if (index == 1) bar->addMenu(new EditMenu(bar));
    QMenu* menu = bar->addMenu(QString::fromStdString(menuItems.title));
    for (const AppCommandItem& item : menuItems.items) {
      const QString title = QString::fromStdString(item.title);
      QAction* action = menu->addAction(title);
      action->setObjectName(title);
      if (!item.shortcut.empty()) {
        action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut), QKeySequence::PortableText));
        action->setShortcutContext(Qt::ApplicationShortcut);
      }
      if (item.command == AppCommand::quit) {
        action->setMenuRole(QAction::QuitRole);
        new QuitKeyWatch(*action);
      }
      const AppCommand command = item.command;
      action->setData(static_cast<int>(command));
      action->setEnabled(target.isEnabled(command));
      QObject::connect(action, &QAction::triggered, bar, [&target, command] { target.run(command); });
      QObject::connect(menu, &QMenu::aboutToShow, action,
                       [&target, action, command] { action->setEnabled(target.isEnabled(command)); });
    }
  }
  return bar;
}

void refreshAppMenuBar(QMenuBar& bar, const AppCommandTarget& target) {
  for (const AppCommandMenu& menu : appCommandMenus()) {
    for (const AppCommandItem& item : menu.items) {
      QAction* action = bar.findChild<QAction*>(QString::fromStdString(item.title));
      if (action != nullptr && action->data().toInt() == static_cast<int>(item.command)) {
        action->setEnabled(target.isEnabled(item.command));
      }
    }
  }
}

}  // namespace corvane::app::desktop
