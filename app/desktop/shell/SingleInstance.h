#pragma once
// One running instance per user. A launch with a "com.corvane.chat:" address (the browser's
// sign-in callback) hands it to the running instance and ends; a plain launch that finds an
// instance running asks it to show its window and ends. Which instance runs is decided by the lock
// on the user's device stores (kit::StoreFolderLock), the local socket only carries the hand-off:
// a second process that cannot take the lock never runs, even when the first does not answer or
// listens in another runtime folder.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/signin/CallbackHandOff.h"

namespace corvane::app::desktop {

inline constexpr const char* kAppScheme = "com.corvane.chat";
// What a plain second launch sends.
inline constexpr const char* kShowRequest = "com.corvane.chat:/show";

// The first argument after the program's name that is an address of the application's scheme.
std::optional<std::string> schemeArgument(const std::vector<std::string>& arguments);

enum class InstanceRole {
  primary,         // this process runs the application (listening when it could)
  handedOff,       // the running instance took the launch: exit 0
  alreadyRunning,  // another process holds the stores and took nothing: this one must not run
};

// Decides the role of a process that holds the stores' lock (`holdsStores`). With an address:
// `handOff` it; taken, the process ends; nobody listening, it runs, dropping the address. Plain:
// listen; the name taken, `handOff` the show request (taken: the process ends; otherwise it runs
// without listening). A process without the lock never runs: it hands the address or the show
// request off, and is `alreadyRunning` when nobody took it.
InstanceRole claimInstance(kit::CallbackListener& listener, const std::vector<std::string>& arguments,
                           const std::function<bool(const std::string& url)>& handOff, bool holdsStores = true);

}  // namespace corvane::app::desktop
