#include "app/model/values/TextLimits.h"

#include <algorithm>

#include <QTextBoundaryFinder>

namespace corvane::app::model {

namespace {
// Past the cut, enough text to tell whether the cut falls inside a character.
constexpr qsizetype kBoundaryLookAhead = 64;
}  // namespace

bool fitsTextLimit(const QString& text, qsizetype limit) { return text.size() <= limit; }

QString cutToTextLimit(const QString& text, qsizetype limit) {
  if (fitsTextLimit(text, limit)) return text;
  if (limit <= 0) return {};
  const QString around = text.left(limit + kBoundaryLookAhead);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
  finder.setPosition(limit);
  const qsizetype end = finder.isAtBoundary() ? limit : finder.toPreviousBoundary();
  return text.left(std::max<qsizetype>(end, 0));
}

}  // namespace corvane::app::model
