/*
 * Formats instants with two ICU formatters built once in the constructor from the zone and locale,
 * and reads the service's time stamps. A formatter that could not be made stays null, and its
 * dates come out as empty strings.
 */
#include "app/desktop/settings/SettingsDates.h"

#include <chrono>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::app::desktop {

// Defined here to keep ICU out of the header; the destructor is defaulted below because unique_ptr
// needs the complete type to delete it.
struct SettingsDates::Formatters {
  std::unique_ptr<icu::DateFormat> dateAndTime;
  std::unique_ptr<icu::DateFormat> date;
};

namespace {

std::unique_ptr<icu::DateFormat> makeFormat(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                                            const QTimeZone& zone, const QLocale& locale) {
  const icu::Locale icuLocale(locale.name().toUtf8().constData());
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icuLocale));
  if (!format) return format;
  // An invalid zone falls back to UTC.
  const QByteArray id = zone.isValid() ? zone.id() : QByteArray("UTC");
  // The format takes ownership of the zone, so nothing here deletes it.
  format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
  return format;
}

QString formatted(const icu::DateFormat* format, model::Instant instant) {
  if (format == nullptr) return {};
  // ICU's UDate counts milliseconds since the epoch: 1.5 seconds after it becomes 1500.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  icu::UnicodeString text;
  format->format(static_cast<UDate>(millis), text);
  // Both sides are UTF-16. The length is passed explicitly, and QString makes its own copy before
  // the ICU string goes away.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

SettingsDates::SettingsDates(QTimeZone zone, QLocale locale) : formatters_(std::make_unique<Formatters>()) {
  formatters_->dateAndTime = makeFormat(icu::DateFormat::kMedium, icu::DateFormat::kShort, zone, locale);
  formatters_->date = makeFormat(icu::DateFormat::kMedium, icu::DateFormat::kNone, zone, locale);
}

SettingsDates::~SettingsDates() = default;

QString SettingsDates::dateAndTime(model::Instant instant) const {
  return formatted(formatters_->dateAndTime.get(), instant);
}

QString SettingsDates::date(model::Instant instant) const { return formatted(formatters_->date.get(), instant); }

std::optional<model::Instant> readServiceTime(std::string_view text) {
  // "2025-06-05T15:30:00.250Z" is read here; the same stamp without ".250" falls through to the
  // second attempt.
  if (auto instant = model::parseInternetDateTime(text, model::Fraction::required)) return instant;
  return model::parseInternetDateTime(text, model::Fraction::forbidden);
}

}  // namespace corvane::app::desktop
