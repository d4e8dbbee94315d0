#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/platform/AppLockError.h"
#include "app/platform/OwnerPasswordPrompt.h"

namespace corvane::app::platform {

// Where the owner check runs: the prompt and the main thread it is asked on, and the folder of the
// authentication stacks (nothing: the system's).
struct AppLockSetup {
  std::shared_ptr<OwnerPasswordPrompt> prompt;
  async::Executor* mainThread = nullptr;
  std::optional<std::filesystem::path> pamConfigFolder;
};

// Confirms that the device's owner is present: the user's own login password (or whatever else the
// "corvane-chat" PAM stack asks for, a fingerprint included), checked through PAM as screen lockers
// do. Without a stack of that name the system's "other" stack applies. Keeps no state.
class AppLock {
 public:
  static constexpr std::string_view serviceName = "corvane-chat";

  // True when a PAM transaction for the current user can start; asked anew on every call.
  static bool isAvailable(const std::optional<std::filesystem::path>& pamConfigFolder = std::nullopt);

  // Runs one PAM authentication for the current user on a thread of its own (a module may block:
  // failure delays, a fingerprint reader), asking `setup.prompt` on `setup.mainThread`. True when
  // the owner was confirmed; never false for a failure: throws AppLockError (cancelled, failed,
  // notAvailable; systemCancel when the awaiting task is cancelled, which closes the prompt and
  // ends the transaction at its next question). The result comes once the transaction has ended.
  static async::Task<bool> unlock(std::string reason, AppLockSetup setup);
};

}  // namespace corvane::app::platform
