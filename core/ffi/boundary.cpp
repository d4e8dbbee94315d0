/*
 * Turns C++ failures into the code and error buffer of a CallStatus, and lifts text and Boolean
 * arguments so that a failed conversion names its argument.
 */
#include "ffi/boundary.h"

#include <exception>

namespace corvane::ffi {

CallFailure unexpected_failure(std::string_view text) {
  return CallFailure{CORVANE_CALL_UNEXPECTED_ERROR, OwnedBuffer::copy_of(text)};
}

void report(CallStatus* status, CallFailure failure) noexcept {
  if (status == nullptr) return;  // the failure's buffer is freed with it
  status->code = failure.code;
  // release() gives up ownership, so the buffer outlives `failure` and the caller has to free it.
  status->errorBuf = failure.error.release();
}

std::string lift_text(const char* name, const OwnedBuffer& buffer) {
  return lift_arg(name, [&] { return buffer.text(); });
}

bool lift_bool(const char* name, std::int8_t value) {
  return lift_arg(name, [&] {
    if (value != 0 && value != 1) throw LiftError("unexpected byte for Boolean");
    return value == 1;
  });
}

std::string caught_failure_text(const std::exception_ptr& failure) {
  try {
    // An exception_ptr reveals its type only when rethrown.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown panic!";
  }
}

}  // namespace corvane::ffi
