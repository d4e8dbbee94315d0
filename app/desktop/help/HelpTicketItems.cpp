#include "app/desktop/help/HelpTicketItems.h"

#include <utility>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRules.h"
#include "app/desktop/help/HelpWidgets.h"
#include "app/help/HelpText.h"

namespace corvane::app::desktop::help {

void HelpTicketItems::setTickets(std::vector<app::help::HelpTicket> tickets) {
  beginResetModel();
  tickets_ = std::move(tickets);
  rows_.clear();
  rows_.reserve(tickets_.size());
  for (const app::help::HelpTicket& ticket : tickets_) {
    rows_.push_back({rowText(qtText(ticketRowTitle(ticket))), rowText(qtText(app::help::ticketStatusLabel(ticket))),
                     ticketStatusColor(ticket)});
  }
  endResetModel();
}

look::DynamicColor HelpTicketItems::captionColor(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  return rows_[static_cast<std::size_t>(index.row())].captionColor;
}

int HelpTicketItems::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HelpTicketItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.title;
    case Qt::AccessibleDescriptionRole:
    case CaptionRole: return row.caption;
    default: return {};
  }
}

}  // namespace corvane::app::desktop::help
