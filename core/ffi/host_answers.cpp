/*
 * Turns the status left by a host call into the core's own failure: an exception where the
 * operation declares none, a NativeError where it does. Both status readers adopt errorBuf before
 * looking at the code, so it is freed on each path.
 */
#include "ffi/host_answers.h"

namespace corvane::ffi {

using ffi_types::NativeError;

namespace {

NativeError state(std::string reason) {
  NativeError error;
  error.kind = NativeError::Kind::State;
  error.reason = std::move(reason);
  return error;
}

}  // namespace

void check_undeclared(CallStatus& status) {
  OwnedBuffer error = OwnedBuffer::adopt(status.errorBuf);
  // Emptied because error now owns that memory; a second owner would free it twice.
  status.errorBuf = kEmptyBuffer;
  if (status.code == CORVANE_CALL_SUCCESS) return;
  if (status.code == CORVANE_CALL_ERROR) {
    throw std::runtime_error("Callback interface method returned unexpected error");
  }
  throw std::runtime_error("Callback interface failure: " + error.text());
}

NativeError declared_error(std::int8_t code, const OwnedBuffer& error) {
  try {
    if (code == CORVANE_CALL_ERROR) return lift_all(error.bytes(), read_native_error);
    // Other codes carry text, not an encoded error: closed_answer becomes State with "the host
    // dropped the call".
    return state(error.text());
  } catch (const LiftError& e) {
    return state(std::string("The host's error could not be read: ") + e.what());
  }
}

session::NativeResult<void> declared_status(CallStatus& status) {
  OwnedBuffer error = OwnedBuffer::adopt(status.errorBuf);
  status.errorBuf = kEmptyBuffer;
  if (status.code == CORVANE_CALL_SUCCESS) return {};
  return std::unexpected(declared_error(status.code, error));
}

}  // namespace corvane::ffi
