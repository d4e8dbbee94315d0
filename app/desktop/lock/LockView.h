#pragma once
// The lock screen in the lock window: the brand mark, "Corvane Chat is locked", a status line and
// the way to open the lock (the PIN's dots, or a button for the login password), and "Sign out
// instead" for a forgotten PIN. It ticks once a second for the countdown of a wait, and asks for
// the login password when it shows and whenever the application becomes active again. A PIN is
// checked on the pool; the screen keeps turning meanwhile, its dots dimmed.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/lock/ChatLock.h"
#include "app/look/CurrentAppearance.h"

class QLabel;
class QMessageBox;
class QPushButton;

namespace corvane::app::desktop {

class PinField;

struct LockViewContext {
  lock::ChatLock* lock = nullptr;
  NotNull<async::Executor> main;       // where the owner check's task runs
  NotNull<async::TimerSource> timers;  // the second's tick
  NotNull<const look::CurrentAppearance> appearance;
  // Signs out, removing this device's keys and messages; the lock is then off.
  std::function<void()> signOut = {};
};

class LockView final : public QWidget {
  Q_OBJECT

 public:
  explicit LockView(LockViewContext context, QWidget* parent = nullptr);
  ~LockView() override;

  // The application became the active one: a login-password lock asks again, unless a prompt is
  // open or one ended within the last second (closing the prompt activates the application).
  void applicationBecameActive();

  QString status() const;
  PinField* pinField() const { return pin_; }
  int shakes() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Lays the screen out from the lock's state; `askAvailability` asks again whether the owner check
  // can run, for the unlock button's title.
  void refresh(bool askAvailability = true);
  void attempt(const QString& pin);
  // The lock's answer to an attempt, derived on the pool, back on the main thread.
  void answered(const lock::PinResult& result);
  void askOwner();
  void confirmSignOut();
  void armTick();

  LockViewContext context_;
  std::optional<QString> message_;
  bool shownOnce_ = false;
  bool checking_ = false;  // a PIN is being checked: the dots wait

  QLabel* status_ = nullptr;
  PinField* pin_ = nullptr;
  QWidget* pinSpace_ = nullptr;
  QPushButton* unlock_ = nullptr;
  QWidget* unlockSpace_ = nullptr;
  QPushButton* signOut_ = nullptr;
  QPointer<QMessageBox> confirmation_;
  LatestTimer tick_;
  ViewTasks tasks_{context_.main};
};

}  // namespace corvane::app::desktop
