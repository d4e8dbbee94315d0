#pragma once
// The support requests: the user's own or, where the service allows it ("Everyone's"), the whole
// organisation's, as a list model painted by its delegate. Each row opens the request's page; "New
// request" opens the form.
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QPushButton>

#include "app/desktop/components/FormList.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/help/HelpScrollPage.h"
#include "app/desktop/help/HelpTicketItems.h"

namespace corvane::app::desktop::help {

class HelpTicketsView final : public HelpScrollPage {
  Q_OBJECT

 public:
  explicit HelpTicketsView(const HelpContext& context, QWidget* parent = nullptr);

  QString title() const override;
  QList<QWidget*> tools() override { return {newRequest_, everyone_}; }
  void appeared() override;
  void refresh() override { load(); }
  // The requests' list: a row pressed opens its page.
  FormList* requestList() const { return rows_; }

 private:
  void load();
  void showState();

  ViewTasks tasks_{context().main};
  LatestLoad loads_;
  bool org_ = false;
  bool canSeeOrg_ = false;
  bool answered_ = false;  // a list came, maybe empty

  QPushButton* newRequest_;
  QCheckBox* everyone_;
  WrappingText* empty_;
  HelpTicketItems* items_;
  FormList* rows_;
};

}  // namespace corvane::app::desktop::help
