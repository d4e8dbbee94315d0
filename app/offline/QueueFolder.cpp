/*
 * Prepares the offline queue's place on disk and brings files into it, with access limited to the
 * owning user. The folders come first, since the database file, the cache mark and the queued
 * copies are created in folders that must already exist. Apart from the cache mark, which is best
 * effort, failures leave as filesystem_error, mostly carrying errno. copyPrivately also removes a
 * half-written target before it throws.
 */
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
  // errno must still hold the failed call's value here, so callers run no other system call in
  // between.
  throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Removes the unfinished copy `copy`, then throws errno's error about `path`.
[[noreturn]] void failCopy(const char* what, const std::filesystem::path& path, const std::filesystem::path& copy) {
  // unlink can overwrite errno, so the read or write error is kept across it and is the one
  // reported.
  const int saved = errno;
  ::unlink(copy.c_str());
  errno = saved;
  throwErrno(what, path);
}

// Closes a descriptor on every way out.
struct Descriptor {
  // -1 means nothing is open, so a failed open leaves the destructor with nothing to close.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void preparePrivateFolders(const std::filesystem::path& folder) {
  // The parent comes first because "files" is created inside it.
  for (const auto& path : {folder, folder / "files"}) {
    if (!platform::files::ensurePrivateFolder(path)) {
      throw std::filesystem::filesystem_error("cannot make the offline queue's folder", path,
                                              std::make_error_code(std::errc::not_a_directory));
    }
  }
}

void markAsCache(const std::filesystem::path& folder) noexcept {
  try {
    // With an error code, exists answers false instead of throwing, so an unreadable state leads
    // to an attempt to write the mark.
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
  // The mode given to open counts only when the file is created, so a file that already existed
  // with wider rights is narrowed here.
  if (::fchmod(descriptor.fd, 0600) != 0) throwErrno("cannot make the offline queue's file private", file);
}

void copyPrivately(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t limit) {
  Descriptor source;
  // Never through a link, and never waiting for a writer: a FIFO would hold every queue operation.
  source.fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (source.fd < 0) throwErrno("cannot open the file to queue", from);
  struct stat info {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below even if the path is replaced meanwhile.
  if (::fstat(source.fd, &info) != 0) throwErrno("cannot open the file to queue", from);
  if (!S_ISREG(info.st_mode)) {
    throw std::filesystem::filesystem_error("the file to queue is not a regular file", from,
                                            std::make_error_code(std::errc::invalid_argument));
  }
  const auto tooLarge = [&from] {
    return std::filesystem::filesystem_error("the file to queue is larger than an upload may be", from,
                                             std::make_error_code(std::errc::file_too_large));
  };
  // The limit itself is allowed: with the default, 100,000,000 bytes pass and 100,000,001 are
  // refused before a target exists.
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) throw tooLarge();
  Descriptor target;
  // O_EXCL makes an existing target an error, and this failure does not unlink, so a file that was
  // already there is left alone.
  target.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target.fd < 0) throwErrno("cannot create the queued copy", to);
  std::array<char, 64 * 1024> buffer{};
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(source.fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      failCopy("cannot read the file to queue", from, to);
    }
    // A file that grew past the bound since it was looked at is refused all the same.
    copied += static_cast<std::uint64_t>(got);
    if (copied > limit) {
      ::unlink(to.c_str());
      throw tooLarge();
    }
    // write may take only part of the chunk: if 40,000 of 65,536 bytes go out, the next round
    // sends the remaining 25,536 from offset 40,000.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(target.fd, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        failCopy("cannot write the queued copy", to, to);
      }
      written += put;
    }
  }
  // The content is flushed before the function returns, so a caller can record the copy in the
  // database afterwards.
  if (::fsync(target.fd) != 0) failCopy("cannot write the queued copy", to, to);
}

}  // namespace corvane::app::offline
