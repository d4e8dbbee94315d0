#pragma once
// The model's current error under the room list, with "Dismiss"; it clears itself after 6 s on the
// model's timer source unless a newer error replaced it. Going away for any other reason (the home
// window closes) leaves the error set for the next screen to show.
#include <memory>

#include <QWidget>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/desktop/shell/ToastTimer.h"
#include "app/look/CurrentAppearance.h"

class QLabel;
class QToolButton;

namespace corvane::app::desktop {

class WrappingText;

class ErrorToast : public QWidget {
  Q_OBJECT

 public:
  // `timers` and `main` are the model's own; they outlive the toast.
  ErrorToast(ShellScreenModel& model, async::TimerSource& timers, async::Executor& main,
             const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  ~ErrorToast() override;

  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showError(const std::optional<std::string>& error);

  ShellScreenModel& model_;
  const look::CurrentAppearance& appearance_;
  WrappingText* label_;
  QToolButton* dismiss_;
  ToastTimer timer_;
};

}  // namespace corvane::app::desktop
