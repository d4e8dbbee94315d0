#pragma once

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <utility>

#include "ffi/codec.h"
#include "ffi/corvane_chat_ffi.h"
#include "ffi/owned_buffer.h"
#include "ffi/records.h"

// What every export shares: the outcome of a call other than success, argument lifting with the
// argument's name, and the guard that keeps any failure from leaving the core.
namespace corvane::ffi {

// A call that did not succeed: code 1 with the encoded declared error, or 2 with a text.
struct CallFailure {
  std::int8_t code = CORVANE_CALL_UNEXPECTED_ERROR;
  OwnedBuffer error;
};

template <class Value>
using Outcome = std::expected<Value, CallFailure>;

// Code 2 with `text` as raw UTF-8.
CallFailure unexpected_failure(std::string_view text);
// Code 1 with the error's encoding.
template <class Error>
CallFailure declared_failure(const Error& error) {
  Writer out;
  write(out, error);
  return CallFailure{CORVANE_CALL_ERROR, OwnedBuffer::copy_of(out.view())};
}

// Writes a failure into the caller's status (nothing when the caller gave none).
void report(CallStatus* status, CallFailure failure) noexcept;

// An argument that did not lift: "Failed to convert arg '{name}': {text}".
class ArgumentError : public std::runtime_error {
 public:
  ArgumentError(const char* name, const std::string& text)
      : std::runtime_error("Failed to convert arg '" + std::string(name) + "': " + text) {}
};

// Runs one argument's lifting; a LiftError becomes that argument's ArgumentError.
template <class Lift>
auto lift_arg(const char* name, Lift lift) {
  try {
    return lift();
  } catch (const LiftError& e) {
    throw ArgumentError(name, e.what());
  }
}

// The argument forms.
std::string lift_text(const char* name, const OwnedBuffer& buffer);
bool lift_bool(const char* name, std::int8_t value);
// A buffer that holds exactly one value read by `read`.
template <class Read>
auto lift_value(const char* name, const OwnedBuffer& buffer, Read read) {
  return lift_arg(name, [&] { return lift_all(buffer.bytes(), read); });
}

// The text of a failure caught at the boundary: what() of a standard exception, else "Unknown panic!".
std::string caught_failure_text(const std::exception_ptr& failure);

// Runs a synchronous export: its body returns the direct result or the failure to report; anything
// that escapes the body is reported as code 2. `Empty` is the result form's empty value.
template <class Direct, class Body>
Direct guarded(CallStatus* status, Direct empty, Body body) noexcept {
  try {
    Outcome<Direct> outcome = body();
    if (outcome) return std::move(*outcome);
    report(status, std::move(outcome.error()));
  } catch (...) {
    try {
      report(status, unexpected_failure(caught_failure_text(std::current_exception())));
    } catch (...) {
      std::terminate();  // memory exhausted while reporting
    }
  }
  return empty;
}

// The same for exports without a result.
template <class Body>
void guarded_void(CallStatus* status, Body body) noexcept {
  guarded<int>(status, 0, [&]() -> Outcome<int> {
    Outcome<void> outcome = body();
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return 0;
  });
}

}  // namespace corvane::ffi
