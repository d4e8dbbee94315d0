#pragma once

#include <cstdint>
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

// The largest file an upload queues: the largest file the application sends.
inline constexpr std::uint64_t kMaxQueuedUploadBytes = 100'000'000;

// Copies `from`, a regular file of at most `limit` bytes, to `to`, a new 0600 file that must not
// exist yet; a failed copy leaves nothing at `to`. `from` is opened without following a link in
// its last component and without waiting (a FIFO, a device or a link is refused, never read).
// Throws std::filesystem::filesystem_error: too_many_symbolic_link_levels for a link,
// invalid_argument for anything but a regular file, file_too_large past the limit.
void copyPrivately(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::uint64_t limit = kMaxQueuedUploadBytes);

}  // namespace corvane::app::offline
