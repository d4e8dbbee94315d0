#pragma once
// While the app lock is locked (and only once the chats are open), one window of its own shows the
// lock screen and every other window of the application is hidden until it unlocks.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/model/AppPhase.h"

namespace corvane::app::desktop {

// The lock window shows while the model is ready and its lock is locked.
bool lockWindowWanted(model::AppPhase phase, bool locked);

class LockWindowController : public QObject {
  Q_OBJECT

 public:
  // `makeLockContent` builds the lock screen placed in each new lock window.
  explicit LockWindowController(std::function<std::unique_ptr<QWidget>()> makeLockContent,
                                QObject* parent = nullptr);
  ~LockWindowController() override;

  // Locked: hides every visible top-level window (dialogs too, in the application's order) and
  // shows a new lock window; nothing when one shows already. Unlocked: brings the hidden windows
  // back in order and removes the lock window; nothing when none shows.
  void lockWindowChanged(bool locked);

  QWidget* lockWindow() const { return lockWindow_.get(); }
  std::vector<QWidget*> hiddenWindows() const;
  // Shows the lock window again, in front and no longer minimised; false when there is none.
  bool raiseLockWindow();

 protected:
  // A window that shows while the lock window is up waits hidden until unlock.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool belongsToLockWindow(const QWidget* widget) const;
  void holdBack(QWidget* window);

  std::function<std::unique_ptr<QWidget>()> makeLockContent_;
  std::unique_ptr<QWidget> lockWindow_;
  std::vector<QPointer<QWidget>> hidden_;
};

}  // namespace corvane::app::desktop
