#pragma once
// The dates the settings pages show, in the locale's own styles: the medium date with the short
// time ("Jun 5, 2025, 3:30 PM"), or the medium date alone, in the given zone and locale. The ICU
// formatters are made once, so a page keeps one of these for all its rows.
#include <memory>
#include <optional>
#include <string_view>

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "app/model/values/IsoDate.h"

namespace corvane::app::desktop {

class SettingsDates {
 public:
  SettingsDates(QTimeZone zone, QLocale locale);
  ~SettingsDates();
  SettingsDates(const SettingsDates&) = delete;
  SettingsDates& operator=(const SettingsDates&) = delete;

  // Empty when ICU cannot make the format.
  QString dateAndTime(model::Instant instant) const;
  QString date(model::Instant instant) const;

 private:
  struct Formatters;
  std::unique_ptr<Formatters> formatters_;
};

// A service time stamp read with a fraction of seconds, else without; none when it is neither.
std::optional<model::Instant> readServiceTime(std::string_view text);

}  // namespace corvane::app::desktop
