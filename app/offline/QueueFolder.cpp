#include "app/offline/QueueFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "app/platform/PrivateFiles.h"

namespace corvane::app::offline {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Closes a descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void preparePrivateFolders(const std::filesystem::path& folder) {
  for (const auto& path : {folder, folder / "files"}) {
    if (!platform::files::ensurePrivateFolder(path)) {
      throw std::filesystem::filesystem_error("cannot make the offline queue's folder", path,
                                              std::make_error_code(std::errc::not_a_directory));
    }
  }
}

void markAsCache(const std::filesystem::path& folder) noexcept {
  try {
    std::error_code error;
    if (std::filesystem::exists(folder / "CACHEDIR.TAG", error)) return;
    platform::files::writeAtomically(folder, "CACHEDIR.TAG",
                                     "Signature: 8a477f597d28d172789f06886806bc55\n"
                                     "# This file marks Corvane Chat's offline queue as a cache folder.\n"
                                     "# For information about cache directory tags, see https://bford.info/cachedir/\n");
  } catch (...) {  // NOLINT(bugprone-empty-catch): a missing mark costs only backup space
  }
}

void ensurePrivateFile(const std::filesystem::path& file) {
  Descriptor descriptor;
  descriptor.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor.fd < 0) throwErrno("cannot create the offline queue's file", file);
  if (::fchmod(descriptor.fd, 0600) != 0) throwErrno("cannot make the offline queue's file private", file);
}

void copyPrivately(const std::filesystem::path& from, const std::filesystem::path& to) {
  Descriptor source;
  source.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd < 0) throwErrno("cannot open the file to queue", from);
  Descriptor target;
  target.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target.fd < 0) throwErrno("cannot create the queued copy", to);
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(source.fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::unlink(to.c_str());
      errno = saved;
      throwErrno("cannot read the file to queue", from);
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(target.fd, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        throwErrno("cannot write the queued copy", to);
      }
      written += put;
    }
  }
  if (::fsync(target.fd) != 0) {
    const int saved = errno;
    ::unlink(to.c_str());
    errno = saved;
    throwErrno("cannot write the queued copy", to);
  }
}

}  // namespace corvane::app::offline
