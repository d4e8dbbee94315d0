#pragma once
// The owner check's password prompt: a window-modal dialog centred over the active window, titled
// "Corvane Chat", with the caller's reason, the authentication stack's own question, a field that
// shows what is typed only when the stack asks so, "Cancel" and "OK". The typed text leaves only as
// wiped bytes, and the field is emptied.
#include <QPointer>
#include <functional>

#include "app/platform/OwnerPasswordPrompt.h"

class QDialog;
class QLineEdit;
class QWidget;

namespace corvane::app::desktop {

class WrappingText;

class OwnerPasswordDialog final : public platform::OwnerPasswordPrompt {
 public:
  // `window` gives the window to open over (none: the application's active window).
  explicit OwnerPasswordDialog(std::function<QWidget*()> window = {});
  ~OwnerPasswordDialog() override;

  void ask(const platform::OwnerPasswordRequest& request, Answer answer) override;
  void inform(const std::string& reason, const std::string& text, bool isError) override;
  void close() override;

  // The dialog open now, for tests.
  QDialog* dialog() const { return dialog_; }

 private:
  QDialog* open(const std::string& reason);
  void present();
  void finish(bool confirmed);

  std::function<QWidget*()> window_;
  QPointer<QDialog> dialog_;
  QPointer<QWidget> over_;
  WrappingText* question_ = nullptr;
  WrappingText* note_ = nullptr;
  QLineEdit* field_ = nullptr;
  Answer answer_;
};

}  // namespace corvane::app::desktop
