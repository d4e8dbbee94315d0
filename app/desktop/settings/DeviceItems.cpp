/*
 * Turns the account's devices into list rows and answers Qt's views from them. setDevices() works
 * out each row in advance and passes the new list to replaceRows() with a key and an equality
 * test; data() then reads the stored rows.
 */
#include "app/desktop/settings/DeviceItems.h"

#include <utility>

namespace corvane::app::desktop {

DeviceItems::DeviceItems(QTimeZone zone, QLocale locale, QObject* parent)
    : KeyedListModel(parent), dates_(std::move(zone), std::move(locale)) {}

void DeviceItems::setDevices(std::vector<model::MyDevice> devices, const std::optional<std::string>& thisDevice) {
  std::vector<Item> rows;
  rows.reserve(devices.size());
  for (model::MyDevice& device : devices) {
    // Must come before the next line, which moves the device away.
    DeviceRow shown = deviceRow(device, thisDevice);
    rows.push_back({std::move(device), std::move(shown)});
  }
  // A row is worked out from its device and whether that is this one, which its title and offer say.
  replaceRows(
      rows_, std::move(rows), [](const Item& item) -> const std::string& { return item.device.device; },
      [](const Item& was, const Item& now) {
        return was.device == now.device && was.shown.offersSignOut == now.shown.offersSignOut &&
               was.shown.title == now.shown.title;
      });
}

int DeviceItems::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DeviceItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const DeviceRow& row = rows_[static_cast<std::size_t>(index.row())].shown;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.title;
    case Qt::AccessibleDescriptionRole:
    // Without a date the variant is invalid, which the delegate takes as a row with no second
    // line.
    case AddedRole: return row.added ? QVariant(QStringLiteral("Added ") + dates_.date(*row.added)) : QVariant();
    case SymbolRole: return QString::fromUtf8(row.symbol);
    case SignOutRole: return row.offersSignOut;
    default: return {};
  }
}

}  // namespace corvane::app::desktop
