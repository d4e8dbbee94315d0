#pragma once
// The security events as a list model: one row per event in the service's order, its label as the
// display text and its detail line under a role of its own, the detail written when first asked
// for, so a long list costs only the rows on screen.
#include <memory>
#include <vector>

#include <QAbstractListModel>

#include "app/desktop/settings/SettingsDates.h"
#include "app/model/values/AccountDevices.h"

namespace corvane::app::desktop {

class SecurityEventItems final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { DetailRole = Qt::UserRole + 1 };

  SecurityEventItems(QTimeZone zone, QLocale locale, QObject* parent = nullptr);

  void setEvents(std::vector<model::SecurityEvent> events);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  SettingsDates dates_;
  std::vector<model::SecurityEvent> events_;
};

}  // namespace corvane::app::desktop
