#pragma once

#include <memory>
#include <string>

#include "account/transport.h"
#include "async/task.h"
#include "ffi_types/values.h"
#include "session/chat_session.h"

// What the session's linking and key operations share: their errors for the person and for
// misuse, and the requests they send themselves.
namespace corvane::session {

[[nodiscard]] inline ffi_types::NativeError refused_error(std::string reason) {
  return {ffi_types::NativeError::Kind::Refused, 0, std::move(reason)};
}
[[nodiscard]] inline ffi_types::NativeError state_error(std::string reason) {
  return {ffi_types::NativeError::Kind::State, 0, std::move(reason)};
}

// POST `path` with the empty object "{}": success for a 2xx answer that is one JSON value of any
// content; Http (the body's "message", else "error", else "request failed (N)") for another
// status; State "unexpected answer: …" for a 2xx body that is not JSON.
[[nodiscard]] async::Task<SessionResult<void>> post_empty(std::shared_ptr<account::Transport> transport,
                                                          std::string path);

}  // namespace corvane::session
