/*
 * Serves the events to a view as a flat, read-only list, working out each text on request and
 * keeping none of them.
 */
#include "app/desktop/settings/SecurityEventItems.h"

#include "app/desktop/settings/SecurityActivityRules.h"

namespace corvane::app::desktop {

SecurityEventItems::SecurityEventItems(QTimeZone zone, QLocale locale, QObject* parent)
    : QAbstractListModel(parent), dates_(std::move(zone), std::move(locale)) {}

void SecurityEventItems::setEvents(std::vector<model::SecurityEvent> events) {
  // The reset makes views drop their old indexes and ask for everything again, so the events may
  // change only between these two calls.
  beginResetModel();
  events_ = std::move(events);
  endResetModel();
}

int SecurityEventItems::rowCount(const QModelIndex& parent) const {
  // Events have no children. The count is capped before the cast so it fits an int.
  return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(events_.size(), INT32_MAX));
}

QVariant SecurityEventItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= events_.size()) return {};
  const model::SecurityEvent& event = events_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return securityEventLabel(event.type);
    case DetailRole: return securityEventDetail(event, dates_);
    default: return {};
  }
}

}  // namespace corvane::app::desktop
