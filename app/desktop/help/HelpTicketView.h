#pragma once
// One support request: its state, its conversation, a reply, "Mark resolved" or "Reopen" and, once
// resolved, whether it solved the problem. Every action reloads the request after it; a failed load
// shows the progress indicator until a later one succeeds.
#include <optional>
#include <string>

#include <QPlainTextEdit>
#include <QPushButton>

#include "app/desktop/components/TextBounds.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/help/HelpScrollPage.h"
#include "app/model/Failure.h"

namespace corvane::app::desktop::help {

class HelpTicketView final : public HelpScrollPage {
  Q_OBJECT

 public:
  HelpTicketView(const HelpContext& context, std::string id, QWidget* parent = nullptr);

  QString title() const override;
  void appeared() override { load(); }
  void refresh() override { load(); }

  bool busy() const { return busy_ > 0; }

 private:
  using Action = async::Task<model::Done>;
  void load();
  void act(Action action, std::optional<std::string> sentReply = std::nullopt);
  void showState();
  void fitReply();

  std::string id_;
  ViewTasks tasks_{context().main};
  LatestLoad loads_;
  std::optional<app::help::HelpThread> thread_;
  int busy_ = 0;  // actions running; "Send reply" waits for all of them
  std::optional<std::string> error_;

  WrappingText* progress_;
  WrappingText* status_;
  QWidget* messages_;
  QWidget* replySection_;
  LimitedTextEdit* reply_;
  WrappingText* replyCut_;
  QPushButton* sendReply_;
  QPushButton* statusButton_;
  QWidget* ratingSection_;
  WrappingText* ratingHeader_;
  WrappingText* errorLabel_;
};

}  // namespace corvane::app::desktop::help
