#pragma once

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ffi/boundary.h"
#include "ffi/objects.h"
#include "session/chat_key_packages.h"
#include "session/chat_room.h"

// What the room and key-package method exports share: their handles, the lowering of a declared
// CoreError, and the buffer form of a result.
namespace corvane::ffi {

using RoomHandle = ObjectRecord<session::ChatRoom>;
using KeyPackagesHandle = ObjectRecord<session::ChatKeyPackages>;

// The value, or the declared CoreError as code 1.
template <class T>
Outcome<T> declared(session::CoreResult<T> result) {
  if (!result) return std::unexpected(declared_failure(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// An operation that declares no error but failed anyway (a room epoch beyond 2^64 - 1): thrown
// here, once the object's lock is free again, so that it is reported as code 2 and does not break
// the object.
template <class T>
T undeclared(session::CoreResult<T> result) {
  if (!result) throw std::runtime_error(result.error().reason);
  return std::move(*result);
}

// A synchronous export whose direct result is a buffer.
template <class Body>
CoreBuffer buffer_result(CallStatus* status, Body body) noexcept {
  return guarded<CoreBuffer>(status, kEmptyBuffer, [&]() -> Outcome<CoreBuffer> {
    Outcome<OwnedBuffer> outcome = body();
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return outcome->release();
  });
}

// The encoding that `write` produces, as a result buffer.
template <class Write>
OwnedBuffer written(Write write) {
  Writer out;
  write(out);
  return OwnedBuffer::copy_of(out.view());
}

}  // namespace corvane::ffi
