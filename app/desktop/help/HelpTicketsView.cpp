#include "app/desktop/help/HelpTicketsView.h"

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRules.h"
#include "app/desktop/help/HelpTicketView.h"
#include "app/desktop/help/NewHelpRequestView.h"
#include "app/help/HelpText.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

using app::help::HelpTicket;

HelpTicketsView::HelpTicketsView(const HelpContext& context, QWidget* parent)
    : HelpScrollPage(context, parent),
      newRequest_(new QPushButton(QStringLiteral("New request"), this)),
      everyone_(new QCheckBox(QStringLiteral("Everyone's"), this)),
      rows_(new QWidget) {
  newRequest_->setAccessibleName(QStringLiteral("New request"));
  newRequest_->hide();
  everyone_->setAccessibleName(QStringLiteral("Everyone's"));
  everyone_->hide();
  new QVBoxLayout(rows_);
  rows_->layout()->setContentsMargins(0, 0, 0, 0);
  rows_->layout()->setSpacing(4);
  body()->addWidget(rows_);

  connect(newRequest_, &QPushButton::clicked, this, [this] {
    QPointer<HelpTicketsView> guard(this);
    NewHelpRequestView::open(this, this->context(), [guard](const HelpTicket&) {
      if (HelpTicketsView* list = guard.data()) list->load();
    });
  });
  connect(everyone_, &QCheckBox::toggled, this, [this](bool org) {
    if (org == org_) return;
    org_ = org;
    emit titleChanged();
    load();
  });
}

void HelpTicketsView::appeared() {
  newRequest_->show();
  everyone_->setVisible(canSeeOrg_);
  load();
}

QString HelpTicketsView::title() const { return qtText(ticketsTitle(org_)); }

void HelpTicketsView::load() {
  // Only the answer to the newest load lands: a scope no longer selected never shows.
  const std::uint64_t generation = loads_.next();
  tasks_.run<model::Outcome<app::help::HelpDesk::Page>>(
      *context().main, context().model->desk().helpTickets(org_),
      [this, generation](model::Outcome<app::help::HelpDesk::Page> answer) {
        if (!loads_.isLatest(generation)) return;
        if (!answer) {
          logFailure("help requests", answer.error());
          return;
        }
        tickets_ = std::move(answer->tickets);
        canSeeOrg_ = answer->canSeeOrg;
        showState();
      });
}

void HelpTicketsView::showState() {
  everyone_->setVisible(canSeeOrg_ && stack() && stack()->top() == this);
  QLayout* layout = rows_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  if (tickets_ && tickets_->empty()) {
    QLabel* empty = plainLabel(QString::fromUtf8(noRequestsText));
    empty->setAccessibleName(QStringLiteral("No requests"));
    setHelpColor(empty, look::Palette::secondaryText);
    layout->addWidget(empty);
  }
  for (const HelpTicket& ticket : tickets_.value_or(std::vector<HelpTicket>())) {
    auto* row = new HelpRow(qtText(ticketRowTitle(ticket)), qtText(app::help::ticketStatusLabel(ticket)));
    // Two lines at most for the number and subject.
    row->titleLabel()->setMaximumHeight(row->titleLabel()->fontMetrics().lineSpacing() * 2);
    setHelpColor(row->captionLabel(), ticketStatusColor(ticket));
    const std::string id = ticket.id;
    connect(row, &HelpRow::clicked, this, [this, id] {
      if (stack()) stack()->push(new HelpTicketView(context(), id));
    });
    layout->addWidget(row);
  }
  restyle();
}

}  // namespace corvane::app::desktop::help
