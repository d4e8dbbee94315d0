#pragma once

#include <filesystem>
#include <string>

// The queue's files on disk: only this user may read them, and backups may skip them.
namespace corvane::app::offline {

// Creates `folder` and its "files" folder with mode 0700; throws std::filesystem::filesystem_error.
void preparePrivateFolders(const std::filesystem::path& folder);

// Writes a Cache Directory Tagging "CACHEDIR.TAG" into `folder` unless one is there; failures are
// ignored (the mark only spares a backup).
void markAsCache(const std::filesystem::path& folder) noexcept;

// Creates `file` with mode 0600 when missing (never following a link) and makes an existing one
// 0600; throws std::filesystem::filesystem_error.
void ensurePrivateFile(const std::filesystem::path& file);

// Copies `from` to `to`, a new 0600 file that must not exist yet; a failed copy leaves nothing at
// `to`. Throws std::filesystem::filesystem_error.
void copyPrivately(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvane::app::offline
