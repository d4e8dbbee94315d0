#pragma once
// How an operation of the model failed, for the person: what went wrong (its kind) and the one
// sentence that says so. The banner shows it; a screen can show the same failure next to the
// control that asked. A cancellation shows nothing anywhere.
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app::kit {

struct Failure {
  enum class Kind {
    // The task's session ended (reset, sign-out, another person) or the model went, or the person
    // stopped it: nothing is shown.
    cancelled,
    // No session is open to ask.
    notOpen,
    // The service or the core refused; `status` and `code` are the service's when it gave them.
    refused,
    // The request got no answer: offline, timed out, signed out.
    transport,
    // An answer came that could not be read.
    decoding,
    // Anything else that failed on this device.
    local,
    // The device's store is there but cannot be read (damaged, or its key gone from the keyring):
    // nothing goes on with it but erasing it.
    unreadableStore,
    // Another program holds the device's store locked: opening again once it let go succeeds.
    storeInUse,
  };

  Kind kind = Kind::local;
  std::string message;
  std::optional<int> status;
  std::optional<std::string> code;

  bool shown() const noexcept { return kind != Kind::cancelled; }
  bool operator==(const Failure&) const = default;

  static Failure cancelled() { return {Kind::cancelled, {}, {}, {}}; }
  static Failure notOpen() { return {Kind::notOpen, "Not open", {}, {}}; }
  // The failure a thrown exception stands for, with userMessage's sentence.
  static Failure of(const std::exception_ptr& failure);
};

std::string_view kindName(Failure::Kind kind);

template <class T>
using Outcome = std::expected<T, Failure>;

// The outcome of an operation that answers nothing but success.
using Done = Outcome<void>;

}  // namespace corvane::app::kit
