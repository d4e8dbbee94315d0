/*
 * Turns the JSON answer reader's failures into account errors, so that callers handle one error
 * type.
 */
#include "account/answers.h"

#include <utility>

namespace corvane::account {

AccountError answer_error(json::AnswerError error) {
  // Only an Http failure has a status to keep; the other kinds pass on just their message.
  if (error.kind() == json::AnswerError::Kind::Http) return AccountError::http(error.status(), error.message());
  return AccountError::state(error.message());
}

namespace transport {

Result<void> ok_empty(const Response& response) {
  auto answer = json::read_empty_answer(response.status, response.text());
  if (!answer) return std::unexpected(answer_error(std::move(answer.error())));
  return {};
}

}  // namespace transport

}  // namespace corvane::account
