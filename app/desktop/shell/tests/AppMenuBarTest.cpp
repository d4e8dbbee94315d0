// The menu bar built from the command list, over a recording command target.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/desktop/shell/AppMenuBar.h"

namespace corvane::app::desktop {
namespace {

// Records the commands it is given and lets a test switch two of them: help follows signedIn,
// checkForUpdates follows canUpdate, and the rest are enabled throughout. The menu bar doesn't
// hear of a change to either flag; it has to ask again.
class RecordingCommandTarget final : public AppCommandTarget {
 public:
  void run(AppCommand command) override { ran.push_back(command); }
  bool isEnabled(AppCommand command) const override {
    if (command == AppCommand::help) return signedIn;
    return command != AppCommand::checkForUpdates || canUpdate;
  }
  std::vector<AppCommand> ran;
  bool canUpdate = false;
  bool signedIn = false;
};

// Looks the action up by its object name, which the menu bar sets to the item's title. An item
// that isn't there gives null.
QAction* menuAction(QMenuBar& bar, const QString& title) { return bar.findChild<QAction*>(title); }

TEST(AppMenuBarTest, ItemsReachTheTargetWithTheirKeys) {
  RecordingCommandTarget target;
  std::unique_ptr<QMenuBar> bar(buildAppMenuBar(target));
  QAction* settings = menuAction(*bar, QStringLiteral("Settings…"));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
  ASSERT_NE(menuAction(*bar, QStringLiteral("Quit")), nullptr);
  EXPECT_EQ(menuAction(*bar, QStringLiteral("Quit"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  EXPECT_EQ(menuAction(*bar, QStringLiteral("New Window")), nullptr);
  settings->trigger();
  menuAction(*bar, QStringLiteral("About Corvane Chat"))->trigger();
  EXPECT_EQ(target.ran, (std::vector<AppCommand>{AppCommand::settings, AppCommand::about}));
}

TEST(AppMenuBarTest, CheckForUpdatesFollowsTheUpdater) {
  RecordingCommandTarget target;
  std::unique_ptr<QMenuBar> bar(buildAppMenuBar(target));
  QAction* check = menuAction(*bar, QStringLiteral("Check for Updates…"));
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->isEnabled()) << "no updater";
  target.canUpdate = true;
  // The action's parent is the menu that holds it. Emitting aboutToShow by hand makes the items
  // ask the target again, without a menu having to open on screen.
  auto* help = qobject_cast<QMenu*>(check->parent());
  ASSERT_NE(help, nullptr);
  emit help->aboutToShow();
  EXPECT_TRUE(check->isEnabled());
  check->trigger();
  EXPECT_EQ(target.ran, (std::vector<AppCommand>{AppCommand::checkForUpdates}));
}

// Help's F1 works as soon as the user is signed in, before any menu has been opened: a disabled
// action's shortcut never fires.
TEST(AppMenuBarTest, ARefreshEnablesItemsWithoutTheirMenuOpening) {
  RecordingCommandTarget target;
  std::unique_ptr<QMenuBar> bar(buildAppMenuBar(target));
  QAction* help = menuAction(*bar, QStringLiteral("Help and support"));
  ASSERT_NE(help, nullptr);
  EXPECT_FALSE(help->isEnabled());
  target.signedIn = true;
  refreshAppMenuBar(*bar, target);
  EXPECT_TRUE(help->isEnabled());
  EXPECT_TRUE(menuAction(*bar, QStringLiteral("Settings…"))->isEnabled());
  // The refresh asks about each item separately: signing in enables help, while the update item
  // stays disabled because canUpdate is still false.
  EXPECT_FALSE(menuAction(*bar, QStringLiteral("Check for Updates…"))->isEnabled());
  // Signing out goes the same way, so a refresh disables items as well as enabling them.
  target.signedIn = false;
  refreshAppMenuBar(*bar, target);
  EXPECT_FALSE(help->isEnabled());
}

// Ctrl+Q quits once from wherever the keys are: the main window, a sheet modal over it (which
// blocks the menu's own shortcut), and a window of its own without a menu.
TEST(AppMenuBarTest, QuitKeyQuitsOnceFromEveryWindowAndSheet) {
  enum class Where { mainWindow, sheet, ownWindow };
  for (Where where : {Where::mainWindow, Where::sheet, Where::ownWindow}) {
    // Each round has its own target and windows, so the counts below belong to one key press. The
    // target is declared before the window and so outlives the menu bar that refers to it.
    RecordingCommandTarget target;
    QMainWindow window;
    window.setMenuBar(buildAppMenuBar(target, &window));
    auto* mainField = new QLineEdit(&window);
    window.setCentralWidget(mainField);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The sheet has the window as parent but lives on the stack; declared later, it is destroyed
    // first, so the window doesn't delete it again.
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    auto* sheetField = new QLineEdit(&sheet);
    (new QVBoxLayout(&sheet))->addWidget(sheetField);
    // Without a parent this is a separate top-level window, which can't reach the menu bar through
    // its own hierarchy.
    QWidget own;
    auto* ownField = new QLineEdit(&own);
    (new QVBoxLayout(&own))->addWidget(ownField);

    QWidget* keys = mainField;
    if (where == Where::sheet) {
      sheet.open();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
      keys = sheetField;
    } else if (where == Where::ownWindow) {
      own.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
      keys = ownField;
    }
    keys->activateWindow();
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_Q, Qt::ControlModifier);
    // Exactly one entry is expected: none would mean that the key was lost, two that both the
    // menu's shortcut and another handler took it.
    EXPECT_EQ(target.ran, (std::vector<AppCommand>{AppCommand::quit})) << static_cast<int>(where);
    QTest::keyClick(keys, Qt::Key_Q);
    EXPECT_EQ(target.ran.size(), 1u) << "a plain Q is typed, not a command";
  }
}

}  // namespace
}  // namespace corvane::app::desktop
