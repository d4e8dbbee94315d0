#include "app/desktop/help/HelpTicketsView.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRules.h"
#include "app/desktop/help/HelpTicketDelegate.h"
#include "app/desktop/help/HelpTicketView.h"
#include "app/desktop/help/NewHelpRequestView.h"
#include "app/help/HelpText.h"
#include "app/look/Palette.h"
#include "app/model/PoolWork.h"

namespace corvane::app::desktop::help {

using app::help::HelpTicket;

namespace {

// The requests of one answer as the list's rows, and whether the organisation's may be seen.
struct TicketRows {
  std::vector<HelpTicketItems::Row> rows;
  bool canSeeOrg = false;
};

// The requests' page, its rows' texts worked out on `pool`: thousands are not built on this thread.
async::Task<model::Outcome<TicketRows>> ticketRowsOn(std::shared_ptr<HelpScreenModel> model, async::Executor* pool,
                                                      bool org) {
  model::Outcome<app::help::HelpTicketPage> page = co_await model->helpTickets(org);
  if (!page) co_return std::unexpected(std::move(page).error());
  std::function<std::vector<HelpTicketItems::Row>()> build = [tickets = std::move(page->tickets)]() mutable {
    return HelpTicketItems::rowsOf(std::move(tickets));
  };
  // Awaited into a name of its own: GCC 12 frees a temporary awaited inside an initialiser too early.
  std::vector<HelpTicketItems::Row> rows =
      co_await model::onPool<std::vector<HelpTicketItems::Row>>(pool, std::move(build));
  co_return TicketRows{std::move(rows), page->canSeeOrg};
}

}  // namespace

HelpTicketsView::HelpTicketsView(const HelpContext& context, QWidget* parent)
    : HelpScrollPage(context, parent),
      newRequest_(new QPushButton(QStringLiteral("New request"), this)),
      everyone_(new QCheckBox(QStringLiteral("Everyone's"), this)),
      empty_(new WrappingText(QString::fromUtf8(noRequestsText))),
      items_(new HelpTicketItems(this)),
      rows_(new FormList) {
  newRequest_->setAccessibleName(QStringLiteral("New request"));
  newRequest_->hide();
  everyone_->setAccessibleName(QStringLiteral("Everyone's"));
  everyone_->hide();
  empty_->setAccessibleName(QStringLiteral("No requests"));
  tintLabel(context.appearance, empty_, look::Palette::secondaryText);
  empty_->hide();
  body()->addWidget(empty_);
  // Each row as tall as its title: one line or two.
  rows_->setUniformItemSizes(false);
  rows_->setAccessibleName(QStringLiteral("Requests"));
  rows_->setItemDelegate(new HelpTicketDelegate([this] { return this->context().appearance->appearance(); }, rows_));
  rows_->setModel(items_);
  rows_->setCursor(Qt::PointingHandCursor);
  body()->addWidget(rows_);
  connect(rows_, &FormList::rowPressed, this, [this](const QModelIndex& index) {
    if (index.isValid() && stack()) stack()->push(new HelpTicketView(this->context(), items_->ticket(index.row()).id));
  });

  connect(newRequest_, &QPushButton::clicked, this, [this] {
    NewHelpRequestView::open(this, this->context(), tasks_.bound([this](const HelpTicket&) { load(); }));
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
  tasks_.load<model::Outcome<TicketRows>>(
      loads_, "help requests", ticketRowsOn(context().model, context().pool.get(), org_),
      [this](model::Outcome<TicketRows>&& answer) {
        if (!answer) {
          logFailure("help requests", answer.error());
          return;
        }
        canSeeOrg_ = answer->canSeeOrg;
        answered_ = true;
        items_->setRows(std::move(answer->rows));
        showState();
      });
}

void HelpTicketsView::showState() {
  everyone_->setVisible(canSeeOrg_ && stack() && stack()->top() == this);
  // "No requests" only after an answer that lists none.
  empty_->setVisible(answered_ && items_->rowCount() == 0);
  rows_->setVisible(items_->rowCount() > 0);
}

}  // namespace corvane::app::desktop::help
