#pragma once
// The locale's date formats by skeleton ("MMMd", "EEEE"), made once and kept. Making one asks a new
// ICU pattern generator for the locale's pattern, which reads much of the locale's data (a few
// million instructions); formatting with one that is kept is cheap. A list that shows a date on
// every row keeps one of these for all its rows and paints.
#include <cstddef>
#include <memory>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace corvane::app::look {

class DateFormats {
 public:
  DateFormats();
  ~DateFormats();
  DateFormats(const DateFormats&) = delete;
  DateFormats& operator=(const DateFormats&) = delete;

  // The locale's date pattern (ICU syntax) for the skeleton; the skeleton itself when ICU has none.
  QString pattern(const QLocale& locale, const QString& skeleton);
  // The instant in `zone`, written in the locale's pattern for the skeleton; empty when ICU cannot
  // make that format.
  QString format(const QDateTime& date, const QTimeZone& zone, const QLocale& locale, const QString& skeleton);

  // How many pattern generators were made (one per locale while it stays kept), for tests.
  std::size_t generatorsMade() const;

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

}  // namespace corvane::app::look
