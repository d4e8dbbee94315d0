/*
 * Moves bytes and failures between the application and the core's C exports. An argument is
 * checked when it is encoded and becomes a core buffer only in lower(), inside the call. Text and
 * errors coming back are copied out of core memory before that memory is freed. callCore hands
 * each call's status to checkCallStatus, which returns on success and otherwise throws or stops
 * the application.
 */
#include "app/bridge/CoreCall.h"

#include "app/bridge/RecordCodec.h"

namespace corvane::app::bridge {

std::exception_ptr liftNativeError(std::span<const std::uint8_t> encoded) {
  return std::make_exception_ptr(liftValue(encoded, readNativeError));
}

CallStatus freshCallStatus() noexcept { return CallStatus{0, CoreBuffer{0, 0, nullptr}}; }

void freeCoreBuffer(CoreBuffer buffer) noexcept {
  // A null data with a length or capacity is no allocation of the core's, and handing it back
  // would break the free export's precondition and end the process: there is nothing to free.
  if (buffer.data == nullptr && (buffer.len != 0 || buffer.capacity != 0)) return;
  // Calls the export directly, not through callCore, which ends in checkCallStatus and so would
  // lead back here to free an error buffer.
  CallStatus status = freshCallStatus();
  corvane_chat_ffi_buffer_free(buffer, &status);
  if (status.code != 0) stopApplication("the chat core could not free a buffer");
}

void checkCallStatus(CallStatus& status, ErrorLifter lifter) {
  CoreBuffer& error = status.errorBuf;
  const auto bytes = [&error] {
    return error.data == nullptr ? std::span<const std::uint8_t>{}
                                 : std::span<const std::uint8_t>(error.data, static_cast<std::size_t>(error.len));
  };
  switch (status.code) {
    case CORVANE_CALL_SUCCESS: return;
    case CORVANE_CALL_ERROR: {
      if (lifter == nullptr) {
        freeCoreBuffer(error);
        throw BoundaryError::unexpectedCallError();
      }
      std::exception_ptr lifted;
      // The lifter reads a view into the core's buffer, so lifting comes before the free and
      // throwing after it. Catching what a lifter throws on a malformed encoding lets that path
      // free the buffer too.
      try {
        lifted = lifter(bytes());
      } catch (...) {
        lifted = std::current_exception();
      }
      freeCoreBuffer(error);
      std::rethrow_exception(lifted);
    }
    case CORVANE_CALL_UNEXPECTED_ERROR: {
      std::string text;
      // A length of 5 with null data takes neither branch: the text stays empty and freeCoreBuffer
      // returns without calling the core.
      if (error.len == 0) {
        text = BoundaryError::kPanicWithoutMessage;
      } else if (error.data != nullptr) {
        const auto view = bytes();
        text.assign(view.begin(), view.end());
      }
      freeCoreBuffer(error);
      throw BoundaryError::corePanic(std::move(text));
    }
    case CORVANE_CALL_CANCELLED: stopApplication("Cancellation not supported yet");
    default: throw BoundaryError::unexpectedCallStatusCode();
  }
}

EncodedArgument EncodedArgument::string(std::string_view text) {
  checkBoundaryCount(ValueTooLargeError::Subject::string, text.size());
  checkBoundaryText(text);
  return EncodedArgument(Bytes(text.begin(), text.end()));
}

EncodedArgument EncodedArgument::value(Bytes encoded) {
  checkBoundaryCount(ValueTooLargeError::Subject::buffer, encoded.size());
  return EncodedArgument(std::move(encoded));
}

CoreBuffer EncodedArgument::lower() const noexcept {
  CallStatus status = freshCallStatus();
  // The narrowing to int32 relies on the size check that string() and value() make before they use
  // the private constructor.
  const BorrowedBytes borrowed{static_cast<std::int32_t>(bytes_.size()), bytes_.data()};
  const CoreBuffer buffer = corvane_chat_ffi_buffer_from_bytes(borrowed, &status);
  if (status.code != 0) stopApplication("the chat core could not copy an argument into a buffer");
  return buffer;
}

std::string liftString(CoreBuffer buffer) {
  std::string text;
  if (buffer.data != nullptr) text.assign(buffer.data, buffer.data + buffer.len);
  freeCoreBuffer(buffer);
  return text;
}

namespace detail {
void stopOnBoundaryError(const BoundaryError& error) { stopApplication(error.description()); }
}  // namespace detail

void* cloneForCall(const CoreObjectRef& object) {
  if (object.pointer == nullptr || object.clone == nullptr) {
    stopApplication("an object without a core pointer was used for a call into the core");
  }
  // With no lifter, a failed clone stops the application instead of throwing.
  return callCore(nullptr, [&object](CallStatus* status) { return object.clone(object.pointer, status); });
}

}  // namespace corvane::app::bridge
