/*
 * Remembers when the feed was last fetched and decides whether the interval has passed since.
 * Times are stored as UTC dates in milliseconds and compared in seconds. Copies share the mutex as
 * well as the settings, so it guards the store across all of them.
 */
#include "app/platform/UpdateSchedule.h"

#include <QDateTime>
#include <QSettings>
#include <cmath>

namespace corvane::app::platform {

UpdateSchedule::UpdateSchedule(const std::string& product, double least, std::shared_ptr<QSettings> settings)
    : interval(least),
      key_("CorvaneDesktop.lastUpdateCheck." + product),
      settings_(settings ? std::move(settings) : std::make_shared<QSettings>()),
      lock_(std::make_shared<std::mutex>()) {}

bool UpdateSchedule::isDue(kit::Date now) const {
  QVariant stored;
  {
    std::lock_guard guard(*lock_);
    stored = settings_->value(QString::fromStdString(key_));
  }
  if (stored.typeId() != QMetaType::QDateTime) return true;
  const QDateTime last = stored.toDateTime();
  if (!last.isValid()) return true;
  const double lastSeconds = static_cast<double>(last.toMSecsSinceEpoch()) / 1000.0;
  const double nowSeconds = now.time_since_epoch().count();
  // With an interval of 86400 and a check stored at 1000, this is true at 999 and at 87400, but
  // false at 87399.
  return nowSeconds < lastSeconds || nowSeconds - lastSeconds >= interval;
}

void UpdateSchedule::markChecked(kit::Date now) {
  // Rounding up could store a time ahead of `now`, which isDue takes for a clock set back.
  const double ms = std::floor(now.time_since_epoch().count() * 1000.0);
  // Converting such a value to an integer would be undefined; the earlier stored time stays.
  if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return;
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
  std::lock_guard guard(*lock_);
  settings_->setValue(QString::fromStdString(key_), when);
  settings_->sync();
}

}  // namespace corvane::app::platform
