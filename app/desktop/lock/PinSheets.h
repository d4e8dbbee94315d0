#pragma once
// The two PIN sheets, window-modal over the window that opens them ("Cancel" and Escape close
// them without a word): SetPinView chooses a new PIN, typed twice with easy ones refused, and
// hands it over; ConfirmPinView asks for the current PIN before a change of a PIN lock.
#include <QDialog>
#include <functional>

#include "app/async/Executor.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/lock/SetPinFlow.h"
#include "app/lock/ChatLock.h"
#include "app/look/CurrentAppearance.h"

class QLabel;

namespace corvane::app::desktop {

class PinField;

class SetPinView final : public QDialog {
  Q_OBJECT

 public:
  // `onDone` receives the chosen PIN; the sheet then closes itself.
  SetPinView(const look::CurrentAppearance& appearance, std::function<void(const QString& pin)> onDone,
             QWidget* parent = nullptr);

  QString heading() const;
  QString explanation() const;
  PinField* pinField() const { return pin_; }

 private:
  void complete(const QString& pin);
  void refresh();

  const look::CurrentAppearance& appearance_;
  std::function<void(const QString&)> onDone_;
  SetPinState state_;
  QLabel* heading_ = nullptr;
  QLabel* explanation_ = nullptr;
  PinField* pin_ = nullptr;
};

class ConfirmPinView final : public QDialog {
  Q_OBJECT

 public:
  // `onConfirmed` is called once the lock accepted the current PIN; the sheet then closes itself.
  ConfirmPinView(const look::CurrentAppearance& appearance, lock::ChatLock& lock, async::Executor& main,
                 std::function<void()> onConfirmed, QWidget* parent = nullptr);

  PinField* pinField() const { return pin_; }

 private:
  void complete(const QString& pin);
  void answered(bool confirmed);

  lock::ChatLock& lock_;
  async::Executor& main_;
  std::function<void()> onConfirmed_;
  PinField* pin_ = nullptr;
  bool confirmed_ = false;
  ViewTasks tasks_{main_};
};

}  // namespace corvane::app::desktop
