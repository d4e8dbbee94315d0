/*
 * Small POSIX helpers that keep folders and files private to the user, plus two text helpers.
 * Failed system calls are reported as false or an absent value. writeAtomically() does not create
 * its folder, so ensurePrivateFolder() has to come first.
 */
#include "app/platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>

namespace corvane::app::platform::files {

namespace {

// write() may take only part of the data, so the rest is offered again until nothing is left; a
// call interrupted by a signal is repeated.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool ensurePrivateFolder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& piece : folder) {
    partial /= piece;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & 07777) != 0700 && info.st_uid == ::geteuid()) ::chmod(folder.c_str(), 0700);
  return true;
}

bool writeAtomically(const std::filesystem::path& folder, const std::string& name, std::string_view data) {
  const std::filesystem::path temporary = folder / ("." + name + ".part");
  const std::filesystem::path target = folder / name;
  // O_EXCL makes a leftover temporary file fail the call here, before the unlink below could
  // remove a file this call did not create.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO; the S_ISREG check then turns it away.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
    std::string text;
    char buffer[8192];
    while (true) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // The file may have grown since fstat, so the limit is checked again: with a limit of 10000,
      // 8192 bytes followed by 1809 are refused.
      if (got < 0 || text.size() + static_cast<std::size_t>(got) > limit) {
        text.clear();
        ::close(fd);
        return std::nullopt;
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    content = std::move(text);
  }
  ::close(fd);
  return content;
}

std::string withoutFolders(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  // A path runs from a '/' back to the start of its word; drop everything up to its last '/'.
  std::size_t wordStart = 0;
  // For "at /usr/lib/x.so", wordStart is 3 after the space; each '/' cuts the output back to "at
  // ", which leaves "at x.so".
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '(' || c == '[' || c == '\t' || c == '"') {
      out.push_back(c);
      wordStart = out.size();
    } else if (c == '/') {
      out.resize(wordStart);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string upperCaseUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

}  // namespace corvane::app::platform::files
