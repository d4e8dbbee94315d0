#pragma once
// The account's devices as a list model, in the order the core gives them: each row's symbol,
// title, "Added …" line and whether it offers "Sign out" (DeviceSettingsRules), worked out when
// the list or this device's id is set. A new list changes only the rows that came, went, moved or
// show something else, so the keyboard's current row stays.
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/components/KeyedListModel.h"
#include "app/desktop/settings/DeviceSettingsRules.h"
#include "app/desktop/settings/SettingsDates.h"
#include "app/model/values/AccountDevices.h"

namespace corvane::app::desktop {

class DeviceItems final : public KeyedListModel {
  Q_OBJECT

 public:
  enum Role {
    SymbolRole = Qt::UserRole + 1,  // the symbol's name
    AddedRole,                      // "Added " and the date; none without a date
    SignOutRole,                    // the row offers "Sign out"
  };

  DeviceItems(QTimeZone zone, QLocale locale, QObject* parent = nullptr);

  // `thisDevice` is the open session's device id; none without a session.
  void setDevices(std::vector<model::MyDevice> devices, const std::optional<std::string>& thisDevice);
  const model::MyDevice& device(int row) const { return rows_.at(static_cast<std::size_t>(row)).device; }
  const DeviceRow& shown(int row) const { return rows_.at(static_cast<std::size_t>(row)).shown; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Item {
    model::MyDevice device;
    DeviceRow shown;
  };

  SettingsDates dates_;
  std::vector<Item> rows_;
};

}  // namespace corvane::app::desktop
