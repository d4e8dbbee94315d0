/*
 * Builds the sentence shown for a refused request from the answer's JSON, falling back to the
 * status when the body gives no usable message.
 */
#include "app/model/values/RefusalText.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <nlohmann/json.hpp>

namespace corvane::app::model {

namespace {

// Unicode upper-casing of the first character (one grapheme, which may become several).
std::string withCapitalFirstCharacter(const std::string& text) {
  const QString whole = QString::fromStdString(text);
  if (whole.isEmpty()) return text;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
  const qsizetype end = graphemes.toNextBoundary();
  // toNextBoundary gives -1 when it finds no boundary; the whole text is then upper-cased.
  const qsizetype firstLength = end > 0 ? end : whole.size();
  return (whole.left(firstLength).toUpper() + whole.mid(firstLength)).toStdString();
}

}  // namespace

std::string refusalText(int status, std::string_view body) {
  // With exceptions off, malformed JSON yields a discarded value, which is no object and so
  // reaches the fallback.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object()) {
    const auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) {
      return withCapitalFirstCharacter(message->get<std::string>());
    }
  }
  return "That didn't work (" + std::to_string(status) + ").";
}

}  // namespace corvane::app::model
