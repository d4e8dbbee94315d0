#pragma once

#include <stdexcept>
#include <string>

namespace corvane::app::platform {

// Why the owner check did not confirm the owner. `status` and `text` are the authentication stack's
// (PAM's) own, unchanged; `kind` is what callers branch on.
class AppLockError : public std::runtime_error {
 public:
  enum class Kind {
    cancelled,     // the user chose Cancel in the prompt
    failed,        // wrong password, too many tries, or the stack refused
    systemCancel,  // the caller stopped waiting; the prompt was closed
    notAvailable,  // no authentication stack can run for this user
  };

  AppLockError(Kind kind, int status, std::string text);

  Kind kind;
  int status;
  std::string text;
};

}  // namespace corvane::app::platform
