#pragma once
// The help home: the user's own requests (marked while support waits for a reply), a new request,
// a search over the help articles and, while nothing is searched, the articles grouped by kind.
// The root of the help stack; article pages and the request list are pushed over it.
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/help/HelpRow.h"
#include "app/desktop/help/HelpScrollPage.h"

namespace corvane::app::desktop::help {

class HelpView final : public HelpScrollPage {
  Q_OBJECT

 public:
  explicit HelpView(const HelpContext& context, QWidget* parent = nullptr);
  ~HelpView() override;

  QString title() const override { return QStringLiteral("Help"); }
  void appeared() override;
  void refresh() override;

  // Opens the new-request form over this page's window.
  void openNewRequest();

 private:
  void searchChanged();
  void search();
  void loadTickets();
  void showState();
  void cancelWait();

  ViewTasks tasks_{context().main};
  LatestLoad searches_;
  LatestLoad ticketLoads_;
  std::optional<async::TimerSource::TimerId> wait_;
  std::vector<app::help::HelpArticle> articles_;
  std::vector<app::help::HelpTicket> tickets_;
  std::optional<std::string> error_;

  QLineEdit* search_;
  HelpRow* requests_;
  WrappingText* errorLabel_;
  QWidget* listing_;
};

}  // namespace corvane::app::desktop::help
