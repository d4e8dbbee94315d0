/*
 * Turns support requests into display-ready rows and serves them to a list view. rowsOf() does the
 * text and colour work without touching the model, setRows() then merges the result into rows_,
 * and data() and captionColor() only look rows up.
 */
#include "app/desktop/help/HelpTicketItems.h"

#include <utility>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRow.h"
#include "app/desktop/help/HelpRules.h"
#include "app/help/HelpText.h"

namespace corvane::app::desktop::help {

std::vector<HelpTicketItems::Row> HelpTicketItems::rowsOf(std::vector<app::help::HelpTicket> tickets) {
  std::vector<Row> rows;
  rows.reserve(tickets.size());
  for (app::help::HelpTicket& ticket : tickets) {
    QString title = rowText(qtText(ticketRowTitle(ticket)));
    QString caption = rowText(qtText(app::help::ticketStatusLabel(ticket)));
    const look::DynamicColor color = ticketStatusColor(ticket);
    // The ticket is moved last because the title, caption and colour are all read from it above.
    rows.push_back({std::move(ticket), std::move(title), std::move(caption), color});
  }
  return rows;
}

// Rows are matched by request id, and a matched row counts as unchanged when its whole ticket
// compares equal.
void HelpTicketItems::setRows(std::vector<Row> rows) {
  // A row's texts and colour are worked out from its request alone.
  replaceRows(
      rows_, std::move(rows), [](const Row& row) -> const std::string& { return row.ticket.id; },
      [](const Row& was, const Row& now) { return was.ticket == now.ticket; });
}

look::DynamicColor HelpTicketItems::captionColor(const QModelIndex& index) const {
  // Guards against an index from a longer, earlier list: with 3 rows, row 3 gets a default colour
  // instead of reading past the end.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  return rows_[static_cast<std::size_t>(index.row())].captionColor;
}

int HelpTicketItems::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent, being a row itself, has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HelpTicketItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    // Screen readers get the same title and status line that the delegate paints.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.title;
    case Qt::AccessibleDescriptionRole:
    case CaptionRole: return row.caption;
    default: return {};
  }
}

}  // namespace corvane::app::desktop::help
