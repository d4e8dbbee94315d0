#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/secret_bytes.h"
#include "ffi/boundary.h"
#include "ffi/function_records.h"
#include "ffi_types/core_records.h"

// What the stateless function exports share: lifting byte strings and records, and lowering their
// results (byte strings keep their count, text is bare UTF-8, a CoreError is code 1). Byte strings
// are lifted into wiping memory whatever they hold: keys, seeds and plaintexts cross as arguments.
namespace corvane::ffi::functions {

inline crypto::SecretBytes lift_bytes(const char* name, const OwnedBuffer& buffer) {
  return lift_value(name, buffer, [](Reader& in) { return in.secret_bytes(); });
}

inline void write_value(Writer& out, const crypto::Bytes& value) { out.bytes(value); }
inline void write_value(Writer& out, const crypto::SecretBytes& value) { out.bytes(value.view()); }
template <class T>
void write_value(Writer& out, const T& value) {
  write(out, value);
}
template <class T>
void write_value(Writer& out, const std::optional<T>& value) {
  out.option_tag(value.has_value());
  if (value) functions::write_value(out, *value);
}

// The value's encoding as a new buffer.
template <class T>
Outcome<OwnedBuffer> encoded(const T& value) {
  Writer out;
  functions::write_value(out, value);
  return OwnedBuffer::copy_of(out.view());
}

// Text returned directly: its bare UTF-8 bytes, refused from 2^31 bytes like every other count.
inline Outcome<OwnedBuffer> bare_text(std::string_view text) {
  if (text.size() > kMaxCount)
    throw LowerError("a text of " + std::to_string(text.size()) + " bytes is too large to cross");
  return OwnedBuffer::copy_of(text);
}

// A value or the declared CoreError.
template <class T>
Outcome<OwnedBuffer> encoded(const std::expected<T, ffi_types::CoreError>& result) {
  if (!result) return std::unexpected(declared_failure(result.error()));
  return encoded(*result);
}

// A synchronous export returning a buffer: the body's buffer handed out, or the failure reported.
template <class Body>
CoreBuffer buffer_export(CallStatus* status, Body body) noexcept {
  return guarded<CoreBuffer>(status, kEmptyBuffer, [&]() -> Outcome<CoreBuffer> {
    Outcome<OwnedBuffer> outcome = body();
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return outcome->release();
  });
}

// A synchronous export returning a boolean as 0 or 1.
template <class Body>
std::int8_t bool_export(CallStatus* status, Body body) noexcept {
  return guarded<std::int8_t>(status, 0, [&]() -> Outcome<std::int8_t> { return body() ? 1 : 0; });
}

}  // namespace corvane::ffi::functions
