#pragma once
// The main window's content: a spinner, the sign-in or the home window by the model's phase, and
// over them the sheets of a device-link prompt and a security alert and the "Heads up" notice.
// While the opening waits to try again, the connection's state shows under the spinner, with
// "Try now".
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/async/Executor.h"
#include "app/desktop/shell/ConnectionDot.h"
#include "app/desktop/shell/RootScreen.h"
#include "app/desktop/shell/SecurityAlertView.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace corvane::app::desktop {

class WrappingText;

// The views that come from other parts of the application, made fresh each time they show.
struct RootViewFactories {
  std::function<std::unique_ptr<QWidget>()> signIn;
  std::function<std::unique_ptr<QWidget>()> home;
  // The sheet for a device-link prompt, over `parent`; none: no sheet is shown.
  std::function<QDialog*(const bridge::LinkPrompt& prompt, QWidget* parent)> linkPrompt;
  SecurityAlertView::LockDown lockDown;
  // The monotonic clock of the opening's countdown; the system's when not set.
  std::function<kit::MonotonicInstant()> now;
};

class RootView : public QWidget {
  Q_OBJECT

 public:
  RootView(ShellScreenModel& model, RootViewFactories factories, async::Executor& mainThread,
           const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  ~RootView() override;

  RootContent content() const { return screen_.content; }
  QWidget* currentContent() const;
  SecurityAlertView* securityAlertView() const { return securityView_.data(); }
  QMessageBox* headsUp() const { return headsUp_.data(); }
  // The connection's state under the opening's spinner; hidden unless the opening waits to retry.
  QWidget* openingConnection() const { return connection_; }
  QDialog* linkPromptSheet() const { return linkSheet_.data(); }

 protected:
  // Notes when the link sheet shows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void modelChanged(model::AppField field);
  void showPhase();
  void showLinkPrompt();
  // The open sheet's request is in front of the person: its end, if it comes, is worth a word.
  void noteLinkPromptSeen();
  void showSecurityAlert();
  void showHeadsUp();
  void buildConnection(QVBoxLayout* layout);
  void showConnection();
  kit::MonotonicInstant now() const;

  ShellScreenModel& model_;
  RootViewFactories factories_;
  async::Executor& mainThread_;
  const look::CurrentAppearance& appearance_;
  RootScreen screen_;
  bool shown_ = false;

  QStackedWidget* stack_ = nullptr;
  QWidget* loading_ = nullptr;
  QLabel* loadingText_ = nullptr;
  QWidget* connection_ = nullptr;
  ConnectionDot* connectionDot_ = nullptr;
  QLabel* connectionStatus_ = nullptr;
  WrappingText* connectionDetail_ = nullptr;
  QPushButton* tryNow_ = nullptr;
  QTimer* countdown_ = nullptr;
  QPointer<QWidget> phaseContent_;
  QPointer<QDialog> linkSheet_;
  std::string linkSession_;  // the session of the prompt the open sheet shows
  QPointer<SecurityAlertView> securityView_;
  QPointer<QMessageBox> headsUp_;
};

}  // namespace corvane::app::desktop
