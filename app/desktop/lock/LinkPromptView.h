#pragma once
// The "New login" sheet: another device of the person asks to be linked. It shows where the login
// comes from and the numbers both devices show, and answers through the model: "The numbers match,
// approve" or "This wasn't me". It follows the model's prompt (the numbers arriving, or another
// login's request replacing it) and closes only through its buttons or when the model clears it;
// Escape and the window's close button do nothing.
#include <QDialog>
#include <optional>
#include <string>

#include "app/desktop/lock/KeysContext.h"
#include "app/desktop/components/ViewTasks.h"

class QLabel;
class QPushButton;

namespace corvane::app::desktop {

class LinkPromptView final : public QDialog {
  Q_OBJECT

 public:
  LinkPromptView(KeysContext context, bridge::LinkPrompt prompt, QWidget* parent = nullptr);

  const bridge::LinkPrompt& prompt() const { return prompt_; }
  QPushButton* approveButton() const { return approve_; }
  QPushButton* refuseButton() const { return refuse_; }
  QString deviceText() const;
  QString placeText() const;
  // The numbers as shown ("123 456"); empty while the waiting label shows.
  QString shownNumbers() const;
  bool waitingShown() const;

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Answer { approve, refuse };
  void follow(model::AppField field);
  void showPrompt(const bridge::LinkPrompt& prompt);
  void answer(Answer answer);
  void answered(const std::string& session, const std::optional<std::string>& approvedCode);
  // Closes the sheet, once.
  void finish();
  // Answers the request as shown: an approval carries the shown session and digits.
  struct Answered {
    std::string session;
    std::optional<std::string> approvedCode;
  };
  static async::Task<Answered> runAnswer(std::shared_ptr<KeysScreenModel> model, Answer answer,
                                         bridge::LinkPrompt shown);

  KeysContext context_;
  bridge::LinkPrompt prompt_;
  std::optional<std::string> answering_;  // the session a button's answer runs for
  bool closing_ = false;

  QLabel* device_ = nullptr;
  QLabel* place_ = nullptr;
  QWidget* numbersBox_ = nullptr;
  QLabel* numbers_ = nullptr;
  QWidget* waiting_ = nullptr;
  QPushButton* approve_ = nullptr;
  QPushButton* refuse_ = nullptr;
  ViewTasks tasks_{context_.main};
};

}  // namespace corvane::app::desktop
