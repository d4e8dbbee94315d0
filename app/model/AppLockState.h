#pragma once
// The application lock's state as the model and the shell use it: whether it is locked, and the
// moments that may lock it. The lock itself (lock::ChatLock: PIN, login password, the time away
// before it locks) comes with the lock screens; this is its face towards them.
#include <QObject>
#include <memory>

#include "app/bridge/HostInterfaces.h"

namespace corvane::app::model {

class AppLockState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~AppLockState() override = default;

  virtual bool locked() const = 0;
  // The application went to the background, and came back: the lock decides whether to lock.
  virtual void wentAway() = 0;
  virtual void cameBack() = 0;
  // Off for good: default settings, its stored item deleted, not locked.
  virtual void disableLock() = 0;
  // The signed-in owner's device store from the moment it opened (before the session is ready)
  // until the session closes (none). The lock keeps a sealed mark there that it is on.
  virtual void attachStore(std::shared_ptr<bridge::NativeStore> store) { (void)store; }

 signals:
  void lockedChanged(bool locked);
};

}  // namespace corvane::app::model
