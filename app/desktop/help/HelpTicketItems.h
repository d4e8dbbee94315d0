#pragma once
// The support requests of the requests page as a list model, in the service's order: each row's
// title ("number · subject"), its status line and the status line's colour (HelpRules), worked
// out by rowsOf on any thread (thousands of requests are worked out off the main thread). A new list
// changes only the rows that came, went, moved or show something else, so the keyboard's current row
// stays.
#include <vector>

#include "app/desktop/components/KeyedListModel.h"
#include "app/help/HelpRecords.h"
#include "app/look/Color.h"

namespace corvane::app::desktop::help {

class HelpTicketItems final : public KeyedListModel {
  Q_OBJECT

 public:
  enum Role {
    CaptionRole = Qt::UserRole + 1,  // the status line
  };

  struct Row {
    app::help::HelpTicket ticket;
    QString title;
    QString caption;
    look::DynamicColor captionColor;
  };

  using KeyedListModel::KeyedListModel;

  // The rows of `tickets`, in their order; touches no model, so it may run on any thread.
  static std::vector<Row> rowsOf(std::vector<app::help::HelpTicket> tickets);
  void setRows(std::vector<Row> rows);
  const app::help::HelpTicket& ticket(int row) const { return rows_.at(static_cast<std::size_t>(row)).ticket; }
  look::DynamicColor captionColor(const QModelIndex& index) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Row> rows_;
};

}  // namespace corvane::app::desktop::help
