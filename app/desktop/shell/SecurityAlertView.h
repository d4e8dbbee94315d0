#pragma once
// The sheet of an account security alert: what happened, a way to lock the account down, and then
// the new recovery key, which only "I saved it" closes.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/values/SecurityAlert.h"

class QPushButton;
class QStackedWidget;

namespace corvane::app::desktop {

class SecurityAlertView : public QDialog {
  Q_OBJECT

 public:
  // The model's answer to the alert: the new recovery key, or a failure.
  using LockDown = std::function<async::Task<std::string>(model::SecurityAlert)>;

  SecurityAlertView(model::SecurityAlert alert, LockDown lockDown, async::Executor& mainThread,
                    const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  const model::SecurityAlert& alert() const { return alert_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& code() const { return code_; }
  const std::optional<std::string>& problem() const { return problem_; }

 signals:
  // The lock-down ended, with a key or a sentence.
  void lockDownEnded();

 public slots:
  // Escape and the window's close do nothing while the new key shows.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void startLockDown();
  void finishLockDown(std::optional<std::string> code, std::optional<std::string> problem);
  void render();
  struct LockDownAnswer {
    std::optional<std::string> code;
    std::optional<std::string> problem;
  };
  static async::Task<LockDownAnswer> runLockDown(LockDown lockDown, model::SecurityAlert alert);

  model::SecurityAlert alert_;
  LockDown lockDown_;
  async::Executor& mainThread_;
  bool busy_ = false;
  std::optional<std::string> code_;
  std::optional<std::string> problem_;

  QStackedWidget* pages_ = nullptr;
  WrappingText* problemLabel_ = nullptr;
  QPushButton* lockDownButton_ = nullptr;
  WrappingText* keyLabel_ = nullptr;
  ViewTasks tasks_{mainThread_};
};

}  // namespace corvane::app::desktop
