#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/bridge/BoundaryError.h"
#include "app/bridge/CoreReady.h"
#include "app/bridge/Fatal.h"
#include "app/bridge/SessionRecords.h"
#include "app/bridge/ValueReader.h"
#include "ffi/corvane_chat_ffi.h"

// Synchronous calls into the core's C exports: lowering arguments into core buffers, checking the
// call's status and lifting results out of the buffers the core returns.
namespace corvane::app::bridge {

// Lifts an operation's declared error from its encoding (variant index, fields, nothing left
// over) and returns it ready to throw; a malformed encoding throws BoundaryError instead.
using ErrorLifter = std::exception_ptr (*)(std::span<const std::uint8_t> encoded);

// The lifter of NativeError, the declared error of the session and the host interfaces.
[[nodiscard]] std::exception_ptr liftNativeError(std::span<const std::uint8_t> encoded);

// Code 0 and an empty error buffer, as every call starts.
[[nodiscard]] CallStatus freshCallStatus() noexcept;

// Turns a filled status into success or a thrown error: 1 the declared error (BoundaryError
// unexpectedCallError without a lifter), 2 BoundaryError corePanic with the core's text, 3 stops
// the application, any other code BoundaryError unexpectedCallStatusCode with the error buffer
// left alone. The error buffer is freed for codes 1 and 2.
void checkCallStatus(CallStatus& status, ErrorLifter lifter);

// Frees a buffer that the core handed over (a broken one with a null data is left alone); a
// failure stops the application.
void freeCoreBuffer(CoreBuffer buffer) noexcept;

// An argument encoded by the application, already within the boundary's size limit. Encode every
// argument before calling, so that an oversized one (ValueTooLargeError) is refused before the
// receiver is cloned or any core buffer exists; lower() then copies it into a core buffer inside
// the call and cannot fail.
class EncodedArgument {
 public:
  // A string passed directly: its bare UTF-8 bytes, without a count. Text that is not valid UTF-8
  // is refused with InvalidTextError.
  [[nodiscard]] static EncodedArgument string(std::string_view text);
  // Any other buffer type: its encoding (ValueWriter::take or encode()).
  [[nodiscard]] static EncodedArgument value(Bytes encoded);

  // A core buffer holding a copy of the bytes; the core owns it from the call on.
  [[nodiscard]] CoreBuffer lower() const noexcept;

 private:
  explicit EncodedArgument(Bytes bytes) : bytes_(std::move(bytes)) {}
  Bytes bytes_;
};

// A string returned directly: its bytes (a null data gives the empty string). Frees the buffer.
[[nodiscard]] std::string liftString(CoreBuffer buffer);

// A value returned in a buffer, read in place; the buffer must be used up (incompleteData) and is
// freed whatever the outcome.
template <class ReadValue>
[[nodiscard]] auto liftBuffer(CoreBuffer buffer, ReadValue readValue) {
  struct FreeOnExit {
    CoreBuffer buffer;
    ~FreeOnExit() { freeCoreBuffer(buffer); }
  } const owner{buffer};
  const std::span<const std::uint8_t> bytes =
      buffer.data == nullptr ? std::span<const std::uint8_t>{}
                             : std::span<const std::uint8_t>(buffer.data, static_cast<std::size_t>(buffer.len));
  return liftValue(bytes, readValue);
}

namespace detail {
[[noreturn]] void stopOnBoundaryError(const BoundaryError& error);
}  // namespace detail

// One synchronous call without a receiver: the start-up check, a fresh status, the call, the
// status check. `call` gets the status pointer and returns the export's direct result. Without a
// lifter the operation declares no error, and any failure stops the application.
template <class Call>
auto callCore(ErrorLifter lifter, Call&& call) {
  ensureCoreReady();
  CallStatus status = freshCallStatus();
  const auto check = [&status, lifter] {
    if (lifter != nullptr) {
      checkCallStatus(status, lifter);
      return;
    }
    try {
      checkCallStatus(status, nullptr);
    } catch (const BoundaryError& error) {
      detail::stopOnBoundaryError(error);
    }
  };
  if constexpr (std::is_void_v<std::invoke_result_t<Call, CallStatus*>>) {
    std::forward<Call>(call)(&status);
    check();
  } else {
    auto result = std::forward<Call>(call)(&status);
    check();
    return result;
  }
}

// A core object's pointer and the clone export of its type.
struct CoreObjectRef {
  void* pointer = nullptr;
  void* (*clone)(void* pointer, CallStatus* status) = nullptr;
};

// A new reference for one call (the clone export through callCore, no declared error). An object
// without a pointer must never reach the core: it stops the application.
[[nodiscard]] void* cloneForCall(const CoreObjectRef& object);

// One synchronous method call: the receiver is cloned and `call` gets the clone and the status
// pointer; the export consumes the clone whatever the outcome.
template <class Call>
auto callCoreMethod(const CoreObjectRef& receiver, ErrorLifter lifter, Call&& call) {
  ensureCoreReady();
  void* const clone = cloneForCall(receiver);
  return callCore(lifter, [clone, &call](CallStatus* status) { return std::forward<Call>(call)(clone, status); });
}

}  // namespace corvane::app::bridge
