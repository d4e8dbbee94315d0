#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/platform/CrashDiagnosticInfo.h"

namespace corvane::app::platform {

// The small text file the crash capture writes, one "key value" line each:
//   corvane-crash 1
//   signal 11 / code 1 / time 1741338300 / build 412 / os 6.1.0
//   exception-type <mangled type name> / exception-what <text>
//   load 0x55d0c0000000 corvane-chat
//   frame 0x55d0c0001234 corvane-chat 0x1234   (or "frame 0x7f..." when no image is known)
// Files are named "<time>-<pid>.crash"; a start claims one by renaming it to
// "<name>.<pid>.claimed" before reading it, so two starts never report one crash twice.
namespace CrashFile {

inline constexpr std::size_t maxSize = 64 * 1024;

// Reads a crash file's text; absent when it is not one (no header line, a malformed number).
// Folders in image names are dropped; texts are kept as they are (the report writer replaces
// broken UTF-8).
std::optional<CrashDiagnosticInfo> parse(std::string_view text);
// Reads a file (at most maxSize bytes, no links followed); the crash carries `file` as its source.
std::optional<CrashDiagnosticInfo> read(const std::filesystem::path& file);

// Claims every unclaimed crash file in `folder`, and those claimed by processes that no longer
// run, in name order; gives the claimed files' new paths.
std::vector<std::filesystem::path> claimAll(const std::filesystem::path& folder);
// Gives a claimed file its unclaimed name back, for a crash whose report could not be stored.
void release(const std::filesystem::path& claimed);
void remove(const std::filesystem::path& file);

}  // namespace CrashFile

}  // namespace corvane::app::platform
