#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The data folder holds the authority's key, the token signing key and every refresh token: it
// must be this account's alone, and so must the secret files in it.
namespace corvane::devservice::server {

// Makes `dir` (and missing parents) with mode 0700, or takes an existing folder of this account's
// after narrowing it to 0700. A folder owned by another account, or one that group or others may
// write to, is refused with an error text: whoever could write there could plant an authority.
std::expected<void, std::string> prepare_private_folder(const std::filesystem::path& dir);

// Creates `file` with mode 0600 as a new file (`O_CREAT|O_EXCL`, never through a link) and writes
// `text`; a leftover file of that name is removed first. An error text on failure, with no
// partial file left behind.
std::expected<void, std::string> write_new_private_file(const std::filesystem::path& file, std::string_view text);

// Creates `file` empty with mode 0600 when it does not exist, so that a library opening it later
// never makes it readable by others even for a moment. An existing file is left as it is.
std::expected<void, std::string> create_private_file(const std::filesystem::path& file);

}  // namespace corvane::devservice::server
