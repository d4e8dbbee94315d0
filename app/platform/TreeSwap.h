#pragma once

#include <filesystem>
#include <functional>

namespace corvane::app::platform {

// Puts the tree at `staged` in place of `target`, and the old tree at `staged`: atomically where
// the file system can exchange two paths, otherwise by renames with a rollback. Throws
// UpdateError::installFailed "cannot replace the application: ..." when it could not; when the
// rollback failed too, the text says where the old tree is, which nothing then removes.
void swapTrees(const std::filesystem::path& staged, const std::filesystem::path& target);

// The fallback by renames, with the rename call given (::rename in use; a failing one in tests).
using RenameCall = std::function<int(const char* from, const char* to)>;
void swapTreesByRenames(const std::filesystem::path& staged, const std::filesystem::path& target,
                        const RenameCall& renameCall);

}  // namespace corvane::app::platform
