#pragma once
// The app lock's two entries of the settings sheet: "Set a PIN…" (after the current PIN or the login
// password while a lock is on) and, while on, "Turn off the app lock…" after the same proof.
#include <QWidget>

#include "app/async/Executor.h"
#include "app/lock/ChatLock.h"
#include "app/look/CurrentAppearance.h"

class QPushButton;

namespace corvane::app::desktop {

class LockSettingsEntries final : public QWidget {
  Q_OBJECT

 public:
  LockSettingsEntries(lock::ChatLock& lock, async::Executor& main, const look::CurrentAppearance& appearance,
                      QWidget* parent = nullptr);

 private:
  // Runs `change` once the owner proved it is theirs; at once while the lock is off.
  void confirmThen(std::function<void()> change);
  void choosePin();
  void refresh();

  lock::ChatLock& lock_;
  async::Executor& main_;
  const look::CurrentAppearance& appearance_;
  QPushButton* turnOff_ = nullptr;
};

}  // namespace corvane::app::desktop
