#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/kit/http/Bytes.h"

class QSettings;

namespace corvane::app::platform {

// At most one automatic update check per `interval`: the time of the last successful feed fetch
// is kept in the settings under "CorvaneDesktop.lastUpdateCheck." + product. Copies share the
// settings; safe to use from any thread.
class UpdateSchedule {
 public:
  static constexpr double oneDay = 86400;

  // `settings` absent: the application's own settings.
  UpdateSchedule(const std::string& product, double interval, std::shared_ptr<QSettings> settings = nullptr);

  // Due when nothing (or no date) is stored, when `interval` has passed since the stored time,
  // and when the stored time lies ahead of `now` (the clock was set back).
  bool isDue(kit::Date now) const;
  void markChecked(kit::Date now);

  double interval;
  const std::string& key() const noexcept { return key_; }

 private:
  std::string key_;
  std::shared_ptr<QSettings> settings_;
  std::shared_ptr<std::mutex> lock_;
};

}  // namespace corvane::app::platform
