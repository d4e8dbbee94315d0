/*
 * Posts an empty JSON object and folds both ways this can fail, the sending and the check of the
 * answer, into one NativeError.
 */
#include "session/account_requests.h"

#include <utility>

#include "account/answers.h"
#include "account/requests.h"
#include "json/value.h"
#include "session/chat_to_export.h"

namespace corvane::session {

async::Task<SessionResult<void>> post_empty(std::shared_ptr<account::Transport> transport, std::string path) {
  json::Value body = json::Value::Object();
  // The frame's own copy of the pointer keeps the transport alive across the suspension; send_json
  // gets only a reference.
  account::Result<account::Response> answer =
      co_await account::send_json(*transport, "POST", std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (account::Result<void> accepted = account::transport::ok_empty(*answer); !accepted) {
    co_return std::unexpected(native_error(accepted.error()));
  }
  co_return SessionResult<void>();
}

}  // namespace corvane::session
