#pragma once
// The screen of the main window while nobody is signed in: it asks for the work e-mail address and
// hands it to the model's sign-in, guards against a second start while one runs, and shows the
// model's error. Its left half is the brand panel.
#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "app/async/Executor.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/look/CurrentAppearance.h"

class QLabel;
class QMessageBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace corvane::app::desktop {

class WrappingText;

struct SignInSetup {
  ShellScreenModel& model;
  async::Executor& main;  // the model's executor, where the sign-in runs
  std::string clientId;   // the customer audience's sign-in client; empty when the build has none
  std::shared_ptr<kit::UserDefaults> defaults;  // the address of the last attempt ("lastEmail")
  // Ends the sign-in running in the system browser; the model's sign-in then returns as cancelled.
  // The model's own `cancelSignIn` when not set.
  std::function<void()> cancelSignIn;
  // Opens a page in the default browser (QDesktopServices when not set).
  std::function<void(const QUrl&)> openUrl;
  QUrl siteUrl = QUrl(QStringLiteral("https://corvane.com"));          // "/terms", "/privacy"
  QUrl serviceWebUrl = QUrl(QStringLiteral("https://chat.corvane.com"));  // "/security"
};

class SignInView : public QWidget {
  Q_OBJECT

 public:
  SignInView(SignInSetup setup, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  bool canContinue() const;
  bool busy() const { return busy_; }
  // The opacity of Continue's teal: half transparent while the address cannot go; opaque while a
  // sign-in runs with a valid address.
  qreal continueOpacity() const;
  // What Continue and Return in the field do.
  void submit();
  // "Reset this device…": asks first, in a sheet over the screen; the sheet while it shows.
  void askToResetDevice();
  QMessageBox* resetQuestion() const { return resetQuestion_.data(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class ContinueButton;
  void setBusy(bool busy);
  void refresh();
  void showError();
  void resetDevice();
  void openAgain();
  void openPage(const QUrl& base, const QString& path);

  SignInSetup setup_;
  bool busy_ = false;
  QWidget* form_;
  QLineEdit* email_;
  QWidget* errorLine_;
  WrappingText* errorText_;
  QPushButton* reset_;
  QPushButton* tryAgain_;
  QPointer<QMessageBox> resetQuestion_;
  ContinueButton* continue_;
  QPushButton* cancel_;
  QLabel* noClient_;
  QTimer* spinner_;
  ViewTasks tasks_{setup_.main};
};

}  // namespace corvane::app::desktop
