#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/secure/SecretBuffer.h"

namespace corvane::app::platform {

// What the owner check asks: the caller's reason, the authentication stack's own message (such as
// "Password: ") and whether the typed text may be shown.
struct OwnerPasswordRequest {
  std::string reason;
  std::string message;
  bool echo = false;
};

// The desktop's modal password dialog for the owner check, supplied by the desktop layer. Every
// member is called on the main thread.
class OwnerPasswordPrompt {
 public:
  // The typed text, or nothing for Cancel.
  using Answer = std::function<void(std::optional<secure::SecretBuffer>)>;

  virtual ~OwnerPasswordPrompt() = default;

  // Opens the prompt; `answer` is called once when the user confirms or cancels (answers after
  // `close` are ignored). The typed text never goes anywhere but `answer`.
  virtual void ask(const OwnerPasswordRequest& request, Answer answer) = 0;
  // A message of the authentication stack to show to the user (a fingerprint reader's
  // "Place your finger on the reader", a module's error), with the caller's reason.
  virtual void inform(const std::string& reason, const std::string& text, bool isError) = 0;
  // Closes an open prompt without an answer: the caller no longer waits for it.
  virtual void close() = 0;
};

}  // namespace corvane::app::platform
