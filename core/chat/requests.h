#pragma once

#include <optional>
#include <string>
#include <utility>

#include "account/response.h"
#include "account/transport.h"
#include "async/task.h"
#include "chat/error.h"
#include "crypto/bytes.h"
#include "json/answer.h"
#include "json/value.h"

// Requests to the chat service's HTTP API. The helpers never look at the status: every answer,
// whatever its status, is the result, and each operation checks the status itself. A transport
// failure becomes Error::Account of it.
namespace corvane::chat {

// GET `path` without a body. Not a coroutine: the transport's task is made at once, so nothing of
// the arguments needs to outlive the call; whoever runs the task keeps the transport alive.
[[nodiscard]] async::Task<Result<account::Response>> get(account::Transport& transport, std::string path);

// `method` on `path`, with the body's compact JSON text when a body is given.
[[nodiscard]] async::Task<Result<account::Response>> send_json(account::Transport& transport, std::string method,
                                                               std::string path, std::optional<json::Value> body);

// The body read as one T followed by nothing but JSON whitespace; otherwise Error::Account of the
// account client's State "unexpected answer: {}" with the reader's refusal (an empty body too).
template <class T>
[[nodiscard]] Result<T> parse_answer(crypto::ByteView body) {
  auto answer = json::parse_answer<T>(body);
  if (!answer) return std::unexpected(Error(account::AccountError::state(answer.error().message())));
  return std::move(*answer);
}

}  // namespace corvane::chat
