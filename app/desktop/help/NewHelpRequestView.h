#pragma once
// The form for a new support request, in a window-modal sheet with a stack of its own: what it is
// about, a subject (with matching articles suggested once it has three characters), a message and
// whether it stops the user working. "Send" creates the request and hands it to the opener's
// `sent`, which is called also when the sheet was cancelled meanwhile; the sheet closes itself
// once the request is made.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/desktop/components/TextBounds.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/help/HelpScrollPage.h"

namespace corvane::app::desktop::help {

using SentRequest = std::function<void(const app::help::HelpTicket&)>;

class NewHelpRequestView final : public HelpScrollPage {
  Q_OBJECT

 public:
  NewHelpRequestView(const HelpContext& context, SentRequest sent, QWidget* parent = nullptr);
  ~NewHelpRequestView() override;

  // Opens the form in a sheet over `over`'s window; the sheet deletes itself when it closes.
  static QDialog* open(QWidget* over, const HelpContext& context, SentRequest sent);

  QString title() const override { return QStringLiteral("New request"); }
  QList<QWidget*> tools() override { return {cancel_, send_}; }
  void appeared() override;

 private:
  void subjectChanged();
  void suggest(std::string query);
  void send();
  void showState();

  ViewTasks tasks_{context().main};
  LatestLoad suggestions_;
  std::optional<async::TimerSource::TimerId> wait_;
  SentRequest sent_;
  std::vector<app::help::HelpArticle> hits_;
  bool busy_ = false;
  std::optional<std::string> error_;

  QPushButton* cancel_;
  QPushButton* send_;
  QComboBox* category_;
  QLineEdit* subject_;
  WrappingText* subjectCut_;
  QWidget* hitsSection_;
  LimitedTextEdit* message_;
  WrappingText* messageCut_;
  QCheckBox* blocking_;
  WrappingText* errorLabel_;
};

}  // namespace corvane::app::desktop::help
