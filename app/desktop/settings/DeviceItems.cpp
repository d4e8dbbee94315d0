#include "app/desktop/settings/DeviceItems.h"

#include <utility>

namespace corvane::app::desktop {

DeviceItems::DeviceItems(QTimeZone zone, QLocale locale, QObject* parent)
    : QAbstractListModel(parent), dates_(std::move(zone), std::move(locale)) {}

void DeviceItems::setDevices(std::vector<model::MyDevice> devices, const std::optional<std::string>& thisDevice) {
  beginResetModel();
  devices_ = std::move(devices);
  rows_.clear();
  rows_.reserve(devices_.size());
  for (const model::MyDevice& device : devices_) rows_.push_back(deviceRow(device, thisDevice));
  endResetModel();
}

int DeviceItems::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DeviceItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const DeviceRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.title;
    case Qt::AccessibleDescriptionRole:
    case AddedRole: return row.added ? QVariant(QStringLiteral("Added ") + dates_.date(*row.added)) : QVariant();
    case SymbolRole: return QString::fromUtf8(row.symbol);
    case SignOutRole: return row.offersSignOut;
    default: return {};
  }
}

}  // namespace corvane::app::desktop
