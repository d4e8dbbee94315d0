/*
 * Parses a refused response's body as JSON and picks its text; a body that is not JSON, not an
 * object or without a string "message" falls through to the status sentence.
 */
#include "app/model/ApiRefusal.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <string_view>

#include "app/kit/http/JSONValue.h"

namespace corvane::app::model {

std::string upperCasedFirst(const std::string& text) {
  const QString whole = QString::fromStdString(text);
  if (whole.isEmpty()) return text;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
  // Cutting at a grapheme boundary keeps combining marks with their letter: "e" followed by U+0301
  // gives end 2, so both go through toUpper().
  qsizetype end = graphemes.toNextBoundary();
  // toNextBoundary() gives -1 when it finds no boundary.
  if (end <= 0) end = whole.size();
  return (whole.left(end).toUpper() + whole.mid(end)).toStdString();
}

std::string apiRefusalText(int status, const kit::Bytes& body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (const std::optional<kit::JSONValue> answer = kit::JSONValue::tryParse(text)) {
    if (const kit::JSONValue::Object* object = answer->objectValue()) {
      if (std::optional<std::string> message = kit::stringMember(*object, "message")) {
        return upperCasedFirst(*message);
      }
    }
  }
  return "That didn't work (" + std::to_string(status) + ").";
}

}  // namespace corvane::app::model
