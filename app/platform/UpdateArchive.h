#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane::app::platform::UpdateArchive {

// What an archive may unpack to. A signed archive can still be a bomb (a small download that
// inflates past the disk), so both are bounded.
struct ExtractLimits {
  // Several times a whole application tree with its Qt libraries and plugins (a few hundred MB).
  std::uint64_t totalBytes = std::uint64_t{2} << 30;
  // An application tree holds a few thousand files and folders.
  std::uint64_t entries = 50'000;
};

// Unpacks a zip archive (the one format updates come in) into the existing, empty folder `into`.
// Only regular files and folders are made, with their permission bits narrowed by the process's
// umask and never writable by group or others (no set-id bits, no owners); an entry without Unix
// attributes gets the umask's default. Throws UpdateError::installFailed naming the entry for an
// absolute path, a ".." component, a link or any other entry type, past `limits`, and with the
// library's text for an archive it cannot read (another format among them); what was unpacked
// before then stays in `into` for the caller to remove.
void extract(const std::filesystem::path& archive, const std::filesystem::path& into, ExtractLimits limits = {});

// The process's file-mode creation mask, read without changing it (umask() would, for a moment,
// for every thread); 077 when the system does not say.
mode_t currentUmask();

// The SHA-256 of a file as 64 lower-case hexadecimal digits. Throws std::system_error.
std::string sha256Hex(const std::filesystem::path& file);

}  // namespace corvane::app::platform::UpdateArchive
