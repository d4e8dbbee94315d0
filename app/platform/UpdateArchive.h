#pragma once

#include <filesystem>
#include <string>

namespace corvane::app::platform::UpdateArchive {

// Unpacks an archive (any format and compression libarchive reads) into the existing, empty
// folder `into`. Only regular files and folders are made, with their permission bits but no
// set-id bits and no owners. Throws UpdateError::installFailed naming the entry for an absolute
// path, a ".." component, a link or any other entry type, and with the library's text for an
// archive it cannot read; what was unpacked before then stays in `into` for the caller to remove.
void extract(const std::filesystem::path& archive, const std::filesystem::path& into);

// The SHA-256 of a file as 64 lower-case hexadecimal digits. Throws std::system_error.
std::string sha256Hex(const std::filesystem::path& file);

}  // namespace corvane::app::platform::UpdateArchive
