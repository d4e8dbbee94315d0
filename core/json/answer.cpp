/*
 * Turns an HTTP status and body into a result or an AnswerError: the status picks the branch
 * first, and only then is the body parsed.
 */
#include "json/answer.h"

namespace corvane::json {

AnswerError unexpected_answer(const ReadError& refusal) {
  return AnswerError::state("unexpected answer: " + refusal.message());
}

AnswerError answer_failure(std::uint16_t status, std::string_view body) {
  if (auto error_body = read<ErrorBody>(body)) {
    // A null "message" reads as absent, so {"message":null,"error":"busy"} gives "busy".
    if (error_body->message) return AnswerError::http(status, std::move(*error_body->message));
    if (error_body->error) return AnswerError::http(status, std::move(*error_body->error));
  }
  // For example, status 502 with an HTML body ends here as "request failed (502)".
  return AnswerError::http(status, "request failed (" + std::to_string(status) + ")");
}

AnswerResult<void> read_empty_answer(std::uint16_t status, std::string_view body) {
  if (!is_success(status)) return std::unexpected(answer_failure(status, body));
  if (auto value = parse_json_value(body); !value) return std::unexpected(unexpected_answer(value.error()));
  return {};
}

}  // namespace corvane::json
