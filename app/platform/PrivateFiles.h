#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Files that only this user may read: the report and crash folders and what they hold.
namespace corvane::app::platform::files {

// Creates `folder` and its missing parents with mode 0700 and makes sure the folder itself is
// 0700. False when it is not a folder afterwards.
bool ensurePrivateFolder(const std::filesystem::path& folder);

// Writes `data` to `folder`/`name` atomically: a 0600 file under a temporary name that does not
// end in ".json" (created exclusively, never following links), flushed, then renamed over the
// final name. False on any failure, leaving no temporary file behind.
bool writeAtomically(const std::filesystem::path& folder, const std::string& name, std::string_view data);

// The whole content of a regular file (no links followed) of at most `limit` bytes; absent when
// it cannot be read or is larger.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t limit);

// The base name of every path in a line of text: "/home/ada/bin/app(main+0x1) [0x2]" becomes
// "app(main+0x1) [0x2]". Folder names can name the person.
std::string withoutFolders(std::string_view line);

// A new random UUID in canonical upper-case form.
std::string upperCaseUUID();

}  // namespace corvane::app::platform::files
