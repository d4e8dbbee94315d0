/*
 * Finds where a limit in code points falls in a UTF-16 string and cuts a field's text there,
 * pulling the cursor back if it stood beyond the cut.
 */
#include "app/desktop/rooms/CharacterLimit.h"

#include <algorithm>

namespace corvane::app::desktop {

CharacterLimit::CharacterLimit(std::size_t limit, QObject* parent) : QValidator(parent), limit_(limit) {}

QValidator::State CharacterLimit::validate(QString& input, int& position) const {
  const qsizetype kept = unitsOfLeadingCharacters(input, limit_);
  if (kept < input.size()) {
    input.truncate(kept);
    position = static_cast<int>(std::min<qsizetype>(position, kept));
  }
  // Since the text was already cut in place, accepting it keeps the part of a long paste that fits
  // instead of refusing the whole edit.
  return Acceptable;
}

qsizetype unitsOfLeadingCharacters(const QString& text, std::size_t limit) {
  qsizetype at = 0;
  for (std::size_t taken = 0; taken < limit && at < text.size(); ++taken) {
    // With a limit of 2, a letter, an emoji pair and another letter (4 units) give 1 + 2 = 3
    // units. The bound on `at + 1` keeps a high surrogate at the very end from reading past the
    // text.
    const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
    at += pair ? 2 : 1;
  }
  return at;
}

}  // namespace corvane::app::desktop
