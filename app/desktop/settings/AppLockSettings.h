#pragma once
// The settings sheet's "App lock" page: the switch "Lock Corvane Chat" with its explanation, and
// while the lock is on the unlock methods (the login password, "Chat PIN", "Change PIN"), the
// "Require unlock" delay and the note on wrong PINs; a problem line when a change failed. Turning
// the lock off, switching the method and changing the PIN first ask for the current PIN (in
// ConfirmPinView) or the login password, whichever the lock uses; the delay changes without proof.
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "app/async/Executor.h"
#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/settings/AppLockRules.h"
#include "app/lock/ChatLock.h"
#include "app/look/CurrentAppearance.h"

class QAbstractButton;

namespace corvane::app::desktop {

class FormSection;

class AppLockSettings final : public QWidget {
  Q_OBJECT

 public:
  // The lock and the main executor outlive the page.
  AppLockSettings(lock::ChatLock& lock, async::Executor& main, NotNull<const look::CurrentAppearance> appearance,
                  QWidget* parent = nullptr);

  // What the controls call. Turning the lock on or off (not QWidget::setEnabled).
  void setLockEnabled(bool on);
  void choose(lock::Method method);
  void changePin();
  void chooseDelay(int seconds);

  QCheckBox* lockSwitch() const { return switch_; }
  QComboBox* delayPicker() const { return delay_; }
  QString explanation() const;
  // The problem line's text; empty while none shows.
  QString problem() const;
  // The unlock options shown, in order, with "✓" after the one in use.
  QStringList optionTitles() const;

 private:
  // Runs the plan's change, after the proof when it asks for one.
  void follow(LockPlan plan);
  // Makes a change whose proof was given (or needs none).
  void make(LockChange change);
  void openSetPin();
  void pinChosen(const QString& pin);
  void setProblem(const QString& text);
  void refresh();

  lock::ChatLock& lock_;
  async::Executor& main_;
  NotNull<const look::CurrentAppearance> appearance_;
  QCheckBox* switch_;
  QLabel* explanation_ = nullptr;
  FormSection* methods_ = nullptr;
  QAbstractButton* biometric_ = nullptr;
  QAbstractButton* pin_ = nullptr;
  QAbstractButton* changePin_ = nullptr;
  FormSection* delayGroup_ = nullptr;
  QComboBox* delay_;
  FormSection* note_ = nullptr;
  FormSection* problemGroup_ = nullptr;
  WrappingText* problem_ = nullptr;
  ViewTasks tasks_{main_};
};

}  // namespace corvane::app::desktop
