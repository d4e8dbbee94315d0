#pragma once
// What the shell keeps in step with the model: the launcher badge with the unread rooms (followed
// by room, once per turn), and the lock window with the lock while the chats are open.
#include <QObject>
#include <functional>

#include "app/desktop/shell/LockWindow.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/desktop/shell/UnreadBadge.h"
#include "app/desktop/shell/UnreadRoomWatch.h"

namespace corvane::app::desktop {

class ShellModelWatch : public QObject {
  Q_OBJECT

 public:
  // `setBadge` gets each new count (DockBadge::set in the application); the first count is not
  // sent, so a launch with nothing unread sets no badge. The lock window's rule is applied at once.
  // The model and the controller must outlive the watch.
  ShellModelWatch(ShellScreenModel& model, LockWindowController& lock, std::function<void(int count)> setBadge,
                  QObject* parent = nullptr);

 private:
  void updateLockWindow();

  ShellScreenModel& model_;
  LockWindowController& lock_;
  std::function<void(int)> setBadge_;
  UnreadBadgeFollower badge_;
  UnreadRoomWatch unread_;
};

}  // namespace corvane::app::desktop
