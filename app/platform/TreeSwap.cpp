/*
 * Swaps two directory trees, preferably with one atomic exchange and otherwise with three renames
 * through a side name. On the fallback path nothing is at `target` for a moment between the first
 * two renames.
 */
#include "app/platform/TreeSwap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "app/platform/UpdateError.h"

namespace corvane::app::platform {

namespace {

[[noreturn]] void failToReplace(int error, const std::string& more = {}) {
  throw UpdateError::installFailed("cannot replace the application: " + std::generic_category().message(error) + more);
}

}  // namespace

void swapTreesByRenames(const std::filesystem::path& staged, const std::filesystem::path& target,
                        const RenameCall& renameCall) {
  // The side name sits next to `staged`: "/opt/new" gives "/opt/new.old".
  std::filesystem::path aside = staged;
  aside += ".old";
  if (renameCall(target.c_str(), aside.c_str()) != 0) failToReplace(errno);
  if (renameCall(staged.c_str(), target.c_str()) != 0) {
    // Saved before the rollback, whose own rename may overwrite errno.
    const int error = errno;
    if (renameCall(aside.c_str(), target.c_str()) != 0) {
      // Nothing is at `target` now: whoever repairs the install must find the old tree.
      failToReplace(error, "; the old application could not be put back and is at " + aside.string());
    }
    failToReplace(error);
  }
  renameCall(aside.c_str(), staged.c_str());  // the old tree goes where the staged one was
}

void swapTrees(const std::filesystem::path& staged, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
  // These codes can mean that the kernel or file system lacks the exchange, so the renames are
  // worth trying; other errors are final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) failToReplace(errno);
  swapTreesByRenames(staged, target, [](const char* from, const char* to) { return ::rename(from, to); });
}

}  // namespace corvane::app::platform
