#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ffi/codec.h"
#include "ffi/corvane_chat_ffi.h"
#include "ffi/owned_buffer.h"
#include "ffi/records.h"
#include "session/native_host.h"

// Reading the host's answers to the core's calls.
namespace corvane::ffi {

// Status of an operation without a declared failure: code 1 or 2 stops the operation in progress.
void check_undeclared(CallStatus& status);

// A returned value of such an operation; a value that does not decode stops it too.
template <class Read>
auto decode_undeclared(const OwnedBuffer& result, Read read) {
  try {
    return lift_all(result.bytes(), read);
  } catch (const LiftError& e) {
    throw std::runtime_error(std::string("Callback interface failure: ") + e.what());
  }
}

// Status of an operation that declares NativeError: code 1 gives the error the host encoded, and
// anything the core cannot read gives State with the reason.
session::NativeResult<void> declared_status(CallStatus& status);
ffi_types::NativeError declared_error(std::int8_t code, const OwnedBuffer& error);

// The answer of an asynchronous entry, as its completion delivered it.
struct HostAnswer {
  OwnedBuffer value;
  std::int8_t code = CORVANE_CALL_SUCCESS;
  OwnedBuffer error;
};

}  // namespace corvane::ffi
