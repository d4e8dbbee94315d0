/*
 * Bounds the size of outgoing text and adapts plain tasks to the result type the future lowering
 * expects.
 */
#include "ffi/lowering.h"

namespace corvane::ffi {

Outcome<OwnedBuffer> text_result(std::string_view text) {
  if (text.size() > kMaxCount) {
    throw LowerError("a text of " + std::to_string(text.size()) + " bytes is too large to cross (2^31 or more)");
  }
  return OwnedBuffer::copy_of(text);
}

async::Task<session::SessionResult<void>> never_failing(async::Task<void> operation) {
  // If the await throws, the exception leaves this coroutine and no success value is produced.
  co_await std::move(operation);
  co_return session::SessionResult<void>{};
}

}  // namespace corvane::ffi
