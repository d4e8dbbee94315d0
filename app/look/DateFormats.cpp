/*
 * Finds a locale's date pattern through ICU and writes instants with it, going through three
 * bounded stores: generators by locale, patterns by locale and skeleton, and formatters by those
 * two and the zone. A miss is filled from the store before it, so a first request can build all
 * three entries while a repeated one finds its formatter at once. Failures fall back to the
 * skeleton for a pattern and to an empty string for a formatted date.
 */
#include "app/look/DateFormats.h"

#include <memory>
#include <tuple>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "app/look/RecentlyUsed.h"

namespace corvane::app::look {

namespace {

// The locales and zones come from the system and the skeletons from our code, so a handful of
// entries cover a run; the bounds only keep a program that goes through many locales in check.
constexpr std::size_t kGeneratorsKept = 4;
constexpr std::size_t kPatternsKept = 32;
constexpr std::size_t kFormattersKept = 32;

// Both libraries hold UTF-16, so the code units are copied as they stand. The explicit length
// means that a null character inside the text does not end it.
icu::UnicodeString icuText(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString qtText(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QString& name) { return icu::Locale(name.toUtf8().constData()); }

struct PatternKey {
  QString locale;
  QString skeleton;
  bool operator<(const PatternKey& other) const {
    return std::tie(locale, skeleton) < std::tie(other.locale, other.skeleton);
  }
};

struct FormatterKey {
  QString locale;
  QString skeleton;
  QByteArray zone;
  // Every member takes part in the order; one left out would let two different requests share a
  // formatter, for example the same date style in two zones.
  bool operator<(const FormatterKey& other) const {
    return std::tie(locale, skeleton, zone) < std::tie(other.locale, other.skeleton, other.zone);
  }
};

std::unique_ptr<icu::DateTimePatternGenerator> makeGenerator(const QString& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> made(
      icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
  // A null result is the one sign of failure that pattern() looks for.
  if (U_FAILURE(status)) made.reset();
  return made;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const QString& pattern, const QString& locale,
                                                     const QByteArray& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto made = std::make_unique<icu::SimpleDateFormat>(icuText(pattern), icuLocale(locale), status);
  if (U_FAILURE(status)) return nullptr;
  // The formatter takes ownership of the zone, so it must not be deleted here. For an id ICU does
  // not know, createTimeZone gives a zone that behaves as GMT, not null.
  made->adoptTimeZone(icu::TimeZone::createTimeZone(icuText(QString::fromUtf8(zone))));
  return made;
}

}  // namespace

// A generator or a formatter that ICU could not make is kept as null, so it is not tried again.
struct DateFormats::Kept {
  RecentlyUsed<QString, std::unique_ptr<icu::DateTimePatternGenerator>> generators{kGeneratorsKept};
  RecentlyUsed<PatternKey, QString> patterns{kPatternsKept};
  RecentlyUsed<FormatterKey, std::unique_ptr<icu::SimpleDateFormat>> formatters{kFormattersKept};
};

DateFormats::DateFormats() : kept_(std::make_unique<Kept>()) {}
DateFormats::~DateFormats() = default;

std::size_t DateFormats::generatorsMade() const { return kept_->generators.made(); }

QString DateFormats::pattern(const QLocale& locale, const QString& skeleton) {
  const QString name = locale.name();
  return kept_->patterns.get(PatternKey{name, skeleton}, [&] {
    // The pointer is borrowed from the store, so it is used at once and not held across another
    // generator request, which could push its entry out.
    icu::DateTimePatternGenerator* generator = kept_->generators.get(name, [&] { return makeGenerator(name); }).get();
    if (generator == nullptr) return skeleton;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString best = generator->getBestPattern(icuText(skeleton), status);
    return U_FAILURE(status) ? skeleton : qtText(best);
  });
}

QString DateFormats::format(const QDateTime& date, const QTimeZone& zone, const QLocale& locale,
                            const QString& skeleton) {
  const FormatterKey key{locale.name(), skeleton, zone.id()};
  const icu::SimpleDateFormat* formatter =
      kept_->formatters.get(key, [&] { return makeFormatter(pattern(locale, skeleton), key.locale, key.zone); }).get();
  if (formatter == nullptr) return {};
  icu::UnicodeString text;
  // ICU takes milliseconds since 1970 in UTC, so the zone that the date itself carries has no
  // effect; the formatter's zone decides the day that is written.
  formatter->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
  return qtText(text);
}

}  // namespace corvane::app::look
