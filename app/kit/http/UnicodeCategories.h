#pragma once

#include <QChar>

namespace corvane::app::kit {

// Whether a code point is a letter, a mark or a number in Unicode's general categories.
inline bool isLetterMarkOrNumber(char32_t point) {
  switch (QChar::category(point)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
  }
}

}  // namespace corvane::app::kit
