#pragma once
// The support requests of the requests page as a list model, in the service's order: each row's
// title ("number · subject"), its status line and the status line's colour (HelpRules), worked
// out when the list is set.
#include <vector>

#include <QAbstractListModel>

#include "app/help/HelpRecords.h"
#include "app/look/Color.h"

namespace corvane::app::desktop::help {

class HelpTicketItems final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    CaptionRole = Qt::UserRole + 1,  // the status line
  };

  using QAbstractListModel::QAbstractListModel;

  void setTickets(std::vector<app::help::HelpTicket> tickets);
  const app::help::HelpTicket& ticket(int row) const { return tickets_.at(static_cast<std::size_t>(row)); }
  look::DynamicColor captionColor(const QModelIndex& index) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    QString title;
    QString caption;
    look::DynamicColor captionColor;
  };

  std::vector<app::help::HelpTicket> tickets_;
  std::vector<Row> rows_;
};

}  // namespace corvane::app::desktop::help
