// The lock window over real offscreen windows: what it hides, what it brings back, and what waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <algorithm>

#include "app/desktop/shell/LockWindow.h"
#include "app/desktop/shell/WindowRaise.h"

namespace corvane::app::desktop {
namespace {

// Drives a LockWindowController over real widgets and checks which of them are visible as the
// locked state flips. The fixture shows a main window with a window-modal dialog over it and keeps
// a third widget that stays hidden; the controller tests call lockWindowChanged and read back
// lockWindow, hiddenWindows and the widgets themselves. The content factory counts its calls in
// made, which tells a reused lock window from a new one. A plain test covers the rule that decides
// whether a lock window is wanted at all.
class LockWindowControllerTest : public ::testing::Test {
 protected:
  LockWindowControllerTest()
      : controller([this] {
          ++made;
          auto content = std::make_unique<QLabel>(QStringLiteral("Locked"));
          content->setAccessibleName(QStringLiteral("Lock screen"));
          return content;
        }) {
    mainWindow.setAccessibleName(QStringLiteral("Main window"));
    mainWindow.show();
    // Owned by mainWindow as its parent, so the fixture never deletes it.
    dialog = new QDialog(&mainWindow);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
  }
  // Some tests end while still locked; unlocking here takes the lock window down and brings the
  // others back while all the widgets still exist.
  ~LockWindowControllerTest() override { controller.lockWindowChanged(false); }

  static bool contains(const std::vector<QWidget*>& windows, const QWidget* window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
  }

  int made = 0;
  QWidget mainWindow;
  // Hidden from the start, to tell windows the lock hid from those that were hidden already.
  QWidget neverShown;
  QDialog* dialog = nullptr;
  // Declared last, so it is destroyed first, before the widgets it may still list as hidden and
  // before the counter its factory writes to.
  LockWindowController controller;
};

TEST(LockWindowRuleTest, OnlyReadyAndLocked) {
  using Phase = model::AppModel::Phase;
  // The locked flag is not enough by itself: in the phases before ready it brings up no lock
  // window.
  EXPECT_FALSE(lockWindowWanted(Phase::starting, true));
  EXPECT_FALSE(lockWindowWanted(Phase::signedOut, true));
  EXPECT_FALSE(lockWindowWanted(Phase::opening, true));
  EXPECT_TRUE(lockWindowWanted(Phase::ready, true));
  EXPECT_FALSE(lockWindowWanted(Phase::ready, false));
}

TEST_F(LockWindowControllerTest, LockingHidesWindowsAndDialogsAndUnlockingRestoresThem) {
  controller.lockWindowChanged(true);
  QWidget* lock = controller.lockWindow();
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isVisible());
  EXPECT_EQ(lock->windowTitle(), QStringLiteral("Corvane Chat"));
  EXPECT_EQ(lock->size(), QSize(460, 560));
  EXPECT_NE(lock->findChild<QLabel*>(), nullptr);
  EXPECT_FALSE(mainWindow.isVisible());
  EXPECT_FALSE(dialog->isVisible());
  const std::vector<QWidget*> hidden = controller.hiddenWindows();
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[0], &mainWindow) << "the window comes back before the dialog over it";
  EXPECT_EQ(hidden[1], dialog);
  EXPECT_FALSE(contains(hidden, &neverShown));

  controller.lockWindowChanged(true);
  EXPECT_EQ(controller.lockWindow(), lock) << "a second lock makes no second window";
  EXPECT_EQ(made, 1);

  controller.lockWindowChanged(false);
  EXPECT_EQ(controller.lockWindow(), nullptr);
  EXPECT_TRUE(mainWindow.isVisible());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(neverShown.isVisible()) << "a window hidden before locking stays hidden";
  EXPECT_TRUE(controller.hiddenWindows().empty());
}

TEST_F(LockWindowControllerTest, UnlockWithoutLockAndRelockMakeANewWindow) {
  controller.lockWindowChanged(false);
  EXPECT_TRUE(mainWindow.isVisible()) << "unlocking with no lock window does nothing";
  controller.lockWindowChanged(true);
  // QPointer turns null when its widget is destroyed, so the check after the unlock proves the
  // deletion without touching a dangling pointer. No events are run in between, so a deletion left
  // to the event loop would fail it.
  QPointer<QWidget> first = controller.lockWindow();
  controller.lockWindowChanged(false);
  EXPECT_TRUE(first.isNull()) << "the earlier lock window is gone";
  controller.lockWindowChanged(true);
  EXPECT_NE(controller.lockWindow(), nullptr);
  // The count is compared and not the address, as a new window may be given the address of the
  // deleted one.
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(mainWindow.isVisible()) << "windows are hidden afresh";
}

TEST_F(LockWindowControllerTest, WindowsShownWhileLockedWaitForTheUnlock) {
  controller.lockWindowChanged(true);
  auto* late = new QDialog(&mainWindow);
  late->setAccessibleName(QStringLiteral("Late sheet"));
  // open() returns at once, where exec() would block the test in its own event loop.
  late->open();
  QApplication::processEvents();
  EXPECT_FALSE(late->isVisible());
  EXPECT_TRUE(contains(controller.hiddenWindows(), late));
  // The lock screen's own dialogs are not held back.
  auto* own = new QDialog(controller.lockWindow());
  // Its parent is the lock window, which is what sets it apart from the late dialog above, a child
  // of the main window.
  own->show();
  QApplication::processEvents();
  EXPECT_TRUE(own->isVisible());

  controller.lockWindowChanged(false);
  EXPECT_TRUE(late->isVisible());
  EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(LockWindowControllerTest, RaiseShowsTheLockWindowAgain) {
  EXPECT_FALSE(controller.raiseLockWindow());
  controller.lockWindowChanged(true);
  // Closing must only hide the lock window: the controller still returns it on the next line, and
  // raising shows it again.
  controller.lockWindow()->close();
  EXPECT_FALSE(controller.lockWindow()->isVisible());
  EXPECT_TRUE(controller.raiseLockWindow());
  EXPECT_TRUE(controller.lockWindow()->isVisible());
}

TEST_F(LockWindowControllerTest, RaisingShowsTheLockWindowWhileLockedElseTheMainWindow) {
  mainWindow.hide();
  raiseApplicationWindow(mainWindow, controller);
  EXPECT_TRUE(mainWindow.isVisible()) << "a hidden main window comes back";
  controller.lockWindowChanged(true);
  controller.lockWindow()->hide();
  raiseApplicationWindow(mainWindow, controller);
  EXPECT_TRUE(controller.lockWindow()->isVisible());
  EXPECT_FALSE(mainWindow.isVisible()) << "the chats stay hidden while locked";
}

// The person minimised the lock window itself: asked to come forward, it comes back whole.
TEST_F(LockWindowControllerTest, RaisingBringsAMinimisedLockWindowBack) {
  controller.lockWindowChanged(true);
  QWidget* lockWindow = controller.lockWindow();
  lockWindow->showMinimized();
  ASSERT_TRUE(lockWindow->isMinimized());
  raiseApplicationWindow(mainWindow, controller);
  EXPECT_TRUE(lockWindow->isVisible());
  // Qt counts a minimised window as visible, so isVisible alone would pass even if the window had
  // stayed minimised.
  EXPECT_FALSE(lockWindow->isMinimized());
  EXPECT_FALSE(mainWindow.isVisible()) << "the chats stay hidden while locked";
}

// A program locked while minimised, then asked to come forward (a second launch hands over to
// it): the lock window comes forward, and once unlocked so does the main window, no longer minimised.
TEST_F(LockWindowControllerTest, UnlockingAfterAHandOverBringsAMinimisedMainWindowForward) {
  mainWindow.showMinimized();
  controller.lockWindowChanged(true);
  // Asked for while locked, so only the lock window may come forward now; the main window's share
  // of the request shows after the unlock.
  raiseApplicationWindow(mainWindow, controller);
  EXPECT_TRUE(controller.lockWindow()->isVisible());
  controller.lockWindowChanged(false);
  EXPECT_TRUE(mainWindow.isVisible());
  EXPECT_FALSE(mainWindow.isMinimized());
}

}  // namespace
}  // namespace corvane::app::desktop
