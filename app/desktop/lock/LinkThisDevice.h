#pragma once
// The keys sheet's linking step: the QR code and numbers of a link request that another signed-in
// device approves (checked every two seconds while the step is on screen), or the recovery key typed
// in. Each time the step is made it starts a new request; the request's checks stop when it goes. A
// recovery-key attempt runs on after the step went, and then shows nothing.
#include <QWidget>
#include <optional>
#include <string>

#include "app/async/Cancellation.h"
#include "app/desktop/lock/KeysContext.h"
#include "app/desktop/components/ViewTasks.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace corvane::app::desktop {

class FailureSection;
class QRCode;

class LinkThisDevice final : public QWidget {
  Q_OBJECT

 public:
  LinkThisDevice(KeysContext context, QWidget* parent = nullptr);
  ~LinkThisDevice() override;

  QRCode* qrCode() const { return qr_; }
  QPlainTextEdit* recoveryField() const { return field_; }
  QPushButton* useButton() const { return use_; }
  // The numbers as shown ("123 456"); empty while the waiting label shows.
  QString shownNumbers() const;
  bool waitingShown() const;
  bool progressShown() const;
  QString message() const;
  bool working() const { return working_; }

 private:
  void showStart(const bridge::LinkStart& start);
  void showDigits(const std::optional<std::string>& digits);
  void showMessage(const std::string& sentence);
  void refreshAction();
  void useRecoveryKey();
  // Links with the recovery key and checks the keys again once linked.
  static async::Task<model::Done> runRecoveryKey(std::shared_ptr<KeysScreenModel> model, std::string code);

  KeysContext context_;
  bool started_ = false;
  bool working_ = false;

  QProgressBar* progress_ = nullptr;
  QWidget* codeRow_ = nullptr;
  QRCode* qr_ = nullptr;
  QWidget* numbersRow_ = nullptr;
  QLabel* numbers_ = nullptr;
  QWidget* waiting_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  QPushButton* use_ = nullptr;
  FailureSection* failure_ = nullptr;
  ViewTasks tasks_{context_.main};
};

}  // namespace corvane::app::desktop
