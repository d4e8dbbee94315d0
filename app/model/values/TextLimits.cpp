#include "app/model/values/TextLimits.h"

#include <algorithm>
#include <optional>

#include <QTextBoundaryFinder>

namespace corvane::app::model {

namespace {
// Past the cut, enough text to tell whether the cut falls inside a character.
constexpr qsizetype kBoundaryLookAhead = 64;
// Code units a character takes in the first look: an emoji sequence of a family or a flag takes
// up to 14. A longer character makes the look wider.
constexpr qsizetype kUnitsPerCharacter = 16;

// Where the first `limit` user-perceived characters of `text` end; none when it holds no more.
// The boundaries are found over a start of the text that is widened until it settles the answer.
std::optional<qsizetype> endOfCharacters(const QString& text, qsizetype limit) {
  if (limit <= 0) return text.isEmpty() ? std::nullopt : std::optional<qsizetype>(0);
  qsizetype window = std::min(text.size(), limit * kUnitsPerCharacter + kBoundaryLookAhead);
  for (;;) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.left(window));
    qsizetype count = 0;
    qsizetype end = -1;
    while (finder.toNextBoundary() >= 0) {
      if (++count == limit) {
        end = finder.position();
        break;
      }
    }
    // A boundary at the look's own end may sit inside a character the text goes on with.
    const bool settled = window == text.size() || (end >= 0 && end < window);
    if (settled) return end >= 0 && end < text.size() ? std::optional<qsizetype>(end) : std::nullopt;
    window = std::min(text.size(), window * 2);
  }
}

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

bool fitsCharacterLimit(const QString& text, qsizetype limit) { return !endOfCharacters(text, limit).has_value(); }

QString cutToCharacterLimit(const QString& text, qsizetype limit) {
  const std::optional<qsizetype> end = endOfCharacters(text, limit);
  return end ? text.left(*end) : text;
}

}  // namespace corvane::app::model
