#pragma once
// The support requests: the user's own or, where the service allows it ("Everyone's"), the whole
// organisation's. Each row opens the request's page; "New request" opens the form.
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QPushButton>

#include "app/desktop/help/HelpTasks.h"
#include "app/desktop/help/HelpWidgets.h"

namespace corvane::app::desktop::help {

class HelpTicketsView final : public HelpScrollPage {
  Q_OBJECT

 public:
  explicit HelpTicketsView(const HelpContext& context, QWidget* parent = nullptr);

  QString title() const override;
  QList<QWidget*> tools() override { return {newRequest_, everyone_}; }
  void appeared() override;
  void refresh() override { load(); }

 private:
  void load();
  void showState();

  HelpTasks tasks_{this};
  Generations loads_;
  bool org_ = false;
  bool canSeeOrg_ = false;
  std::optional<std::vector<app::help::HelpTicket>> tickets_;

  QPushButton* newRequest_;
  QCheckBox* everyone_;
  QWidget* rows_;
};

}  // namespace corvane::app::desktop::help
