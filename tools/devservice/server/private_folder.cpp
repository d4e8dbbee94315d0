/*
 * Prepares a folder and files that only the current account can use, through POSIX calls so that
 * the mode is set at creation instead of afterwards. Failures come back as text naming the path
 * and the system's reason. The folder is meant to be prepared before files are created in it,
 * since neither file function makes a missing parent.
 */
#include "devservice/server/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane::devservice::server {
namespace {

std::string folder_errno_text(int error) { return std::system_category().message(error); }

}  // namespace

std::expected<void, std::string> prepare_private_folder(const std::filesystem::path& dir) {
  std::error_code error;
  // Parents get the default mode; only `dir` itself is made private.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), error);
  if (error) return std::unexpected("cannot make " + dir.parent_path().string() + ": " + error.message());
  // An existing name passes here and is judged below. If it is a regular file, O_DIRECTORY makes
  // the open fail.
  if (::mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return std::unexpected("cannot make " + dir.string() + ": " + folder_errno_text(errno));
  }
  // Opened and checked through one descriptor, so the folder checked is the folder narrowed.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open " + dir.string() + ": " + folder_errno_text(errno));
  struct stat info {};
  // Collects the reason instead of returning, so every outcome passes the single close.
  std::string refused;
  if (::fstat(fd, &info) != 0) {
    refused = "cannot read " + dir.string() + ": " + folder_errno_text(errno);
  } else if (info.st_uid != ::geteuid()) {
    refused = dir.string() + " belongs to another account: the data folder must be yours alone";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Others' write access is refused, not repaired: mode 0775 ends here, while 0755 goes on and
    // is narrowed to 0700. The 07777 mask below also counts set-id and sticky bits, so 02700 is
    // reset too.
    refused = dir.string() + " may be written by other accounts: make it yours alone (chmod 700)";
  } else if ((info.st_mode & 07777) != S_IRWXU && ::fchmod(fd, S_IRWXU) != 0) {
    refused = "cannot make " + dir.string() + " private: " + folder_errno_text(errno);
  }
  ::close(fd);
  if (!refused.empty()) return std::unexpected(refused);
  return {};
}

std::expected<void, std::string> write_new_private_file(const std::filesystem::path& file, std::string_view text) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("cannot replace " + file.string() + ": " + folder_errno_text(errno));
  }
  // After the unlink, O_EXCL makes the open fail if the name has reappeared meanwhile.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return std::unexpected("cannot write " + file.string() + ": " + folder_errno_text(errno));
  std::size_t written = 0;
  int failure = 0;
  // write may take only part: of 100 bytes with 60 taken, the next call offers the remaining 40.
  // An interrupted call is repeated from the same place.
  while (written < text.size()) {
    const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
    if (step < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(step);
  }
  // Success is reported only once the data is flushed and the close has worked. The first error is
  // kept in `failure`, as the later close and unlink can overwrite errno.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(file.c_str());
    return std::unexpected("cannot write " + file.string() + ": " + folder_errno_text(failure));
  }
  return {};
}

std::expected<void, std::string> create_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected("cannot make " + file.string() + ": " + folder_errno_text(errno));
  }
  ::close(fd);
  return {};
}

}  // namespace corvane::devservice::server
