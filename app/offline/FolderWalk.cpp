/*
 * Walks from "/" to a folder by opening one component at a time relative to the folder opened
 * before it, then reads or looks up single names inside the folder reached. The open descriptor,
 * not the path text, carries the position, so replacing an earlier component with a link after its
 * step can't redirect the later ones. OpenFolder owns that descriptor, and the lookups take names
 * of one component only.
 */
#include "app/offline/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace corvane::app::offline {

namespace {

// Closes a file's descriptor on every way out.
struct ClosedOnExit {
  // Must be an open descriptor, since the destructor closes it without a check.
  int fd;
  ~ClosedOnExit() { ::close(fd); }
};

// NUL is refused because c_str() ends at it: "a\0b" would reach the system calls as "a".
bool isOneComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The other side is left with -1, which its destructor skips, so a descriptor is closed once.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string WalkFailure::message() const {
  const std::string path = at.string();
  switch (kind) {
    case Kind::link: return path + " is a link; links are not followed.";
    case Kind::missing: return path + " is not there.";
    case Kind::notFolder: return path + " is not a folder.";
    case Kind::notPlain: return path + " is not a plain path below its folder.";
    case Kind::refused: return path + " can't be opened.";
  }
  return path + " can't be opened.";
}

std::expected<OpenFolder, WalkFailure> openFolderBelow(const std::filesystem::path& root,
                                                       const std::filesystem::path& below) {
  // Without this check the leading "/" would be skipped as a root part, and "/etc" would be walked
  // as "etc" under root.
  if (below.is_absolute()) return std::unexpected(WalkFailure{WalkFailure::Kind::notPlain, below});
  std::error_code noWorkingFolder;
  // Makes the path absolute without resolving links or "..", so both still reach step and are
  // stopped there.
  const std::filesystem::path start = std::filesystem::absolute(root, noWorkingFolder);
  if (noWorkingFolder) return std::unexpected(WalkFailure{WalkFailure::Kind::refused, root});
  const int top = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return std::unexpected(WalkFailure{WalkFailure::Kind::refused, "/"});
  OpenFolder folder(top);
  std::filesystem::path walked = "/";
  // Moves the walk down by one component; nullopt means go on. Root "/home/u" with below "A/B"
  // opens home, u, A and B in turn.
  const auto step = [&](const std::filesystem::path& part) -> std::optional<WalkFailure> {
    const std::string name = part.string();
    // Skips the leading "/", "." parts and the empty part that a trailing slash yields: "a/b/"
    // iterates as "a", "b", "".
    if (name.empty() || name == "." || part == part.root_path()) return std::nullopt;
    walked /= part;
    if (!isOneComponent(name)) return WalkFailure{WalkFailure::Kind::notPlain, walked};
    // O_NOFOLLOW guards only the last component of a path, which is why each call gets a single
    // name.
    const int next = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next >= 0) {
      // The parent's descriptor is closed here, once the child is already open.
      folder = OpenFolder(next);
      return std::nullopt;
    }
    // Saved first because fstatat may overwrite errno.
    const int why = errno;
    // Told apart by what is there, not by errno alone: a link to a folder answers ELOOP or
    // ENOTDIR depending on the kernel.
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return WalkFailure{errno == ENOENT ? WalkFailure::Kind::missing : WalkFailure::Kind::refused, walked};
    }
    if (S_ISLNK(info.st_mode)) return WalkFailure{WalkFailure::Kind::link, walked};
    if (!S_ISDIR(info.st_mode)) return WalkFailure{WalkFailure::Kind::notFolder, walked};
    // A real folder is there now, so the answer comes from the failed open: ENOENT means it
    // appeared between the two calls.
    return WalkFailure{why == ENOENT ? WalkFailure::Kind::missing : WalkFailure::Kind::refused, walked};
  };
  for (const std::filesystem::path& part : start) {
    if (auto stopped = step(part)) return std::unexpected(std::move(*stopped));
  }
  for (const std::filesystem::path& part : below) {
    if (auto stopped = step(part)) return std::unexpected(std::move(*stopped));
  }
  return folder;
}

std::optional<std::string> readSmallFileIn(const OpenFolder& folder, const std::string& name, std::size_t limit) {
  if (!isOneComponent(name)) return std::nullopt;
  // O_NONBLOCK lets the open of a pipe return at once instead of waiting for a writer; the type
  // check below then turns the pipe away.
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const ClosedOnExit closing{fd};
  struct stat info {};
  // Asks the open descriptor rather than the name, so the file checked is the file read. A size
  // equal to limit passes.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is tried again; any other error drops the part already read.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    // A file that grew past the bound since it was looked at gives nothing.
    if (text.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

bool holdsFileOrFolder(const OpenFolder& folder, const std::string& name) {
  if (!isOneComponent(name)) return false;
  struct stat info {};
  // Describes a link itself rather than its target, so a link counts as neither file nor folder.
  // Nothing is opened, so a file without read permission still counts.
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

}  // namespace corvane::app::offline
