#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "async/task.h"
#include "ffi/boundary.h"
#include "ffi/futures.h"
#include "ffi/objects.h"
#include "keys/secret_text.h"
#include "session/chat_session.h"

// Turning the session's results into the direct forms of the boundary: text as its bare bytes,
// every other buffer type in its encoding, a declared NativeError as code 1.
namespace corvane::ffi {

using SessionHandle = ObjectRecord<session::ChatSession>;

// Bare UTF-8 bytes; refused from 2^31 bytes like every other count.
Outcome<OwnedBuffer> text_result(std::string_view text);

inline void write_value(Writer& out, const std::optional<std::string>& value) { write_optional(out, value); }
inline void write_value(Writer& out, const crypto::Bytes& value) { out.bytes(value); }
template <class T>
void write_value(Writer& out, const T& value) {
  write(out, value);
}
template <class T>
void write_value(Writer& out, const std::vector<T>& values) {
  out.count(values.size());
  for (const T& value : values) write_value(out, value);
}

template <class T>
Outcome<OwnedBuffer> encoded_result(const T& value) {
  Writer out;
  write_value(out, value);
  return OwnedBuffer::copy_of(out.view());
}

// Lowering of asynchronous results into the kept outcome of their future kind.
struct LowerText {
  Outcome<OwnedBuffer> operator()(const std::string& text) const { return text_result(text); }
  Outcome<OwnedBuffer> operator()(const session::SessionResult<std::string>& result) const {
    if (!result) return std::unexpected(declared_failure(result.error()));
    return text_result(*result);
  }
  Outcome<OwnedBuffer> operator()(const session::SessionResult<keys::SecretText>& result) const {
    if (!result) return std::unexpected(declared_failure(result.error()));
    return text_result(std::string_view(result->data(), result->size()));
  }
};

struct LowerEncoded {
  template <class T>
  Outcome<OwnedBuffer> operator()(const session::SessionResult<T>& result) const {
    if (!result) return std::unexpected(declared_failure(result.error()));
    return encoded_result(*result);
  }
};

struct LowerVoid {
  Outcome<std::monostate> operator()(const session::SessionResult<void>& result) const {
    if (!result) return std::unexpected(declared_failure(result.error()));
    return std::monostate{};
  }
};

struct LowerCount {
  Outcome<std::uint32_t> operator()(std::uint32_t count) const { return count; }
};

struct LowerSession {
  Outcome<OwnedObject> operator()(const session::SessionResult<std::shared_ptr<session::ChatSession>>& result) const {
    if (!result) return std::unexpected(declared_failure(result.error()));
    return OwnedObject(SessionHandle::make(*result), &SessionHandle::release);
  }
};

// An operation without a result and without a declared error, as one whose error never comes.
async::Task<session::SessionResult<void>> never_failing(async::Task<void> operation);

}  // namespace corvane::ffi
