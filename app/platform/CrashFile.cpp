/*
 * Parses the text of crash files and tracks through their names which process is handling each
 * one. A file moves from ".crash" to ".crash.<pid>.claimed" by rename, is then read, and ends
 * either removed or released to its old name. No lock or list is kept: the folder itself is the
 * shared state, and a rename that fails means another process got there first.
 */
#include "app/platform/CrashFile.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>

#include "app/platform/ErrorDescription.h"
#include "app/platform/PrivateFiles.h"

namespace corvane::app::platform::CrashFile {

namespace {

constexpr std::string_view header = "corvane-crash 1";
constexpr std::string_view crashExtension = ".crash";
constexpr std::string_view claimedExtension = ".claimed";

// The whole text has to be one number: "", "12x", "+5" and values beyond 64 bits all give nothing,
// while a leading minus is accepted.
std::optional<std::int64_t> decimal(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// from_chars does not take a "0x" prefix in base 16, so it is checked and skipped by hand; "0x"
// alone is refused.
std::optional<std::uint64_t> hex(std::string_view text) {
  if (!text.starts_with("0x") || text.size() <= 2) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "word rest" split at the first space.
std::pair<std::string_view, std::string_view> split(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

std::string hexText(std::uint64_t value) {
  // A 64-bit value has at most 16 hex digits, so the buffer is large enough and the conversion
  // cannot fail.
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  (void)error;
  return "0x" + std::string(buffer, end);
}

// The pid in a claimed file's name "<name>.crash.<pid>.claimed", or absent.
std::optional<std::int64_t> claimer(const std::string& name) {
  std::string_view rest(name);
  // The name must already be known to end in ".claimed", since removing a longer suffix than the
  // text is undefined. "17-5.crash.912.claimed" becomes "17-5.crash.912", and the part after the
  // last dot gives 912.
  rest.remove_suffix(claimedExtension.size());
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return decimal(rest.substr(dot + 1));
}

std::string unclaimedName(const std::string& claimedName) {
  std::string_view rest(claimedName);
  rest.remove_suffix(claimedExtension.size());
  // Drops the pid too, so "17-5.crash.912.claimed" gives "17-5.crash".
  return std::string(rest.substr(0, rest.rfind('.')));
}

}  // namespace

std::optional<CrashDiagnosticInfo> parse(std::string_view text) {
  // The header has to fill its line: "corvane-crash 12" is refused. The header alone is accepted
  // and gives a crash with no fields.
  if (!text.starts_with(header) || (text.size() > header.size() && text[header.size()] != '\n')) {
    return std::nullopt;
  }
  CrashDiagnosticInfo crash;
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  nlohmann::ordered_json stack = nlohmann::ordered_json::object();
  bool anyFrame = false;
  std::size_t position = header.size();
  while (position < text.size()) {
    // `position` rests on the line break before the line being read, hence the + 1. A last line
    // without a line break ends at the end of the text.
    const auto end = std::min(text.find('\n', position + 1), text.size());
    const std::string_view line = text.substr(position + 1, end - position - 1);
    position = end;
    if (line.empty()) continue;
    const auto [key, value] = split(line);
    if (key == "signal" || key == "code" || key == "time") {
      auto number = decimal(value);
      // One bad number rejects the whole file, whereas a line with an unknown key is skipped.
      if (!number) return std::nullopt;
      if (key == "signal") crash.signal = number;
      if (key == "code") crash.exceptionCode = number;
      if (key == "time") crash.occurredAt = kit::Date(std::chrono::duration<double>(static_cast<double>(*number)));
    } else if (key == "build") {
      crash.buildNumber = std::string(value);
    } else if (key == "os") {
      crash.osVersion = std::string(value);
    } else if (key == "exception-type") {
      crash.exceptionName = demangledName(std::string(value).c_str());
    } else if (key == "exception-what") {
      crash.exceptionMessage = std::string(value);
    } else if (key == "load" || key == "frame") {
      const auto [address, rest] = split(value);
      // "0x55d0c0001234 corvane-chat 0x1234" splits into address, image and offset. Only the
      // address is required; a missing image or unreadable offset is left out of the entry.
      const auto [image, offset] = split(rest);
      auto where = hex(address);
      if (!where) return std::nullopt;
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      entry["address"] = hexText(*where);
      if (!image.empty()) entry["image"] = files::withoutFolders(image);
      if (auto within = hex(offset)) entry["offset"] = hexText(*within);
      // A load line describes the stack as a whole, so its entry is dropped and only address and
      // image are kept, beside the frames.
      if (key == "load") {
        stack["loadAddress"] = hexText(*where);
        if (!image.empty()) stack["image"] = files::withoutFolders(image);
      } else {
        frames.push_back(std::move(entry));
        anyFrame = true;
      }
    }
  }
  if (anyFrame || !stack.empty()) {
    stack["frames"] = std::move(frames);
    // By default dump throws on invalid UTF-8, which an image name may contain; the replace
    // handler keeps such a crash reportable.
    crash.callStackJSON = stack.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  return crash;
}

std::optional<CrashDiagnosticInfo> read(const std::filesystem::path& file) {
  auto text = files::readSmallFile(file, maxSize);
  if (!text) return std::nullopt;
  auto crash = parse(*text);
  if (crash) crash->sourceFile = file;
  return crash;
}

std::vector<std::filesystem::path> claimAll(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> candidates;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return {};
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(crashExtension)) {
      candidates.push_back(entry.path());
    } else if (name.ends_with(claimedExtension)) {
      // Claimed by a start that ended before it finished: free it again.
      auto pid = claimer(name);
      // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH frees the
      // file: EPERM means the claimer runs under another user. Zero and negative pids would
      // address process groups, and the upper bound keeps the cast from changing the number.
      if (pid && *pid > 0 && *pid <= INT32_MAX && ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH) {
        const auto unclaimed = folder / unclaimedName(name);
        // The freed name may also turn up later in this same directory walk and be listed twice;
        // that is harmless, because the second claim below finds the file already moved.
        if (::rename(entry.path().c_str(), unclaimed.c_str()) == 0) candidates.push_back(unclaimed);
      }
    }
  }
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::filesystem::path> claimed;
  const std::string suffix = "." + std::to_string(::getpid()) + std::string(claimedExtension);
  for (const auto& file : candidates) {
    std::filesystem::path target = file;
    target += suffix;
    // The rename is atomic, so when two starts race for one file, one succeeds and the other skips
    // it.
    if (::rename(file.c_str(), target.c_str()) == 0) claimed.push_back(std::move(target));
  }
  return claimed;
}

void release(const std::filesystem::path& claimed) {
  const auto name = claimed.filename().string();
  // Guards the precondition of unclaimedName; a path that is not claimed is left alone.
  if (!name.ends_with(claimedExtension)) return;
  const auto unclaimed = claimed.parent_path() / unclaimedName(name);
  ::rename(claimed.c_str(), unclaimed.c_str());
}

void remove(const std::filesystem::path& file) { ::unlink(file.c_str()); }

}  // namespace corvane::app::platform::CrashFile
