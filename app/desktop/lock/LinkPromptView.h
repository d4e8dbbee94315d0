#pragma once
// The "New login" sheet: another device of the person asks to be linked. It shows where the login
// comes from and the numbers both devices show, and answers through the model: "The numbers match,
// approve" or "This wasn't me". It follows the model's prompt (the numbers arriving, or another
// login's request replacing it) and closes only through its buttons or when the model clears it;
// Escape and the window's close button do nothing. Approving waits a moment after the sheet opens,
// and again when other numbers replace numbers already shown (a line then says this is a new
// request), so that a click aimed at numbers compared before cannot approve those that just came.
#include <QDialog>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app/desktop/lock/KeysContext.h"
#include "app/desktop/components/ViewTasks.h"

class QLabel;
class QPushButton;

namespace corvane::app::desktop {

class WrappingText;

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
  // The line saying the numbers shown belong to a new request.
  bool newRequestShown() const;

  // How long approving waits after the sheet opened, or after other numbers replaced those shown.
  static constexpr std::chrono::milliseconds kApproveDelay{1500};

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Answer { approve, refuse };
  void follow(model::AppField field);
  void showPrompt(const bridge::LinkPrompt& prompt);
  // Holds approving back for a moment: the sheet has just opened, or the numbers shown changed.
  void holdApproval();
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
  // The session and numbers last shown; numbers that replace them make a new request.
  std::optional<std::pair<std::string, std::string>> lastNumbers_;
  LatestTimer hold_;  // pending while approving waits

  WrappingText* device_ = nullptr;
  WrappingText* place_ = nullptr;
  QWidget* numbersBox_ = nullptr;
  QLabel* numbers_ = nullptr;
  QWidget* waiting_ = nullptr;
  QLabel* newRequest_ = nullptr;
  QPushButton* approve_ = nullptr;
  QPushButton* refuse_ = nullptr;
  ViewTasks tasks_{context_.main};
};

}  // namespace corvane::app::desktop
