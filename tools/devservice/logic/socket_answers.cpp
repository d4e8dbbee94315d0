/*
 * Builds the JSON text of socket answers: error_answer fills in an error object and passes it to
 * answer_frame, which adds the id and serializes it.
 */
#include "devservice/logic/socket_answers.h"

#include <utility>

#include "json/write.h"

namespace corvane::devservice {

std::string answer_frame(const std::optional<std::string>& id, json::Value::Object frame) {
  // Without an id the key is left out rather than written as null.
  if (id) frame.emplace("id", *id);
  return json::json_text(json::Value(std::move(frame)));
}

std::string error_answer(const std::optional<std::string>& id, std::string code, std::string message) {
  return answer_frame(id, {{"code", std::move(code)}, {"message", std::move(message)}, {"type", "error"}});
}

}  // namespace corvane::devservice
