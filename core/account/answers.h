#pragma once

#include "account/account_error.h"
#include "account/response.h"
#include "json/answer.h"

// Reading a service answer by the answer rule: a status from 200 to 299 must carry one JSON value
// (the record, or anything for ok_empty); any other status is an HTTP failure whose reason is the
// body's "message", else its "error", else "request failed ({status})".
namespace corvane::account {

// The answer rule's failure as the account client's error: Http keeps status and reason, a body
// that did not read is State "unexpected answer: {}".
[[nodiscard]] AccountError answer_error(json::AnswerError error);

// The successful body read as T under the whole-text rule; State "unexpected answer: {}" with the
// reader's refusal when it does not read; Http for a failed status.
template <class T>
[[nodiscard]] Result<T> parse_answer(const Response& response) {
  auto answer = json::read_answer<T>(response.status, response.text());
  if (!answer) return std::unexpected(answer_error(std::move(answer.error())));
  return std::move(*answer);
}

namespace transport {

// For requests whose answer carries nothing the operation uses: success when the status is a
// success and the body is one JSON value (dropped), so an empty body fails with
// "unexpected answer: {}" too; Http for a failed status.
[[nodiscard]] Result<void> ok_empty(const Response& response);

}  // namespace transport

}  // namespace corvane::account
