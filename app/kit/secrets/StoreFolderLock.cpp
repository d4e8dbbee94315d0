/*
 * Holds an exclusive flock through an open descriptor, which is the object's whole state. Taking
 * the lock makes the folder and the lock file first, then tries without waiting; moving hands the
 * descriptor on, and the destructor closes it.
 */
#include "app/kit/secrets/StoreFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace corvane::app::kit {

namespace {

[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

}  // namespace

std::optional<StoreFolderLock> StoreFolderLock::take(const std::filesystem::path& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) throw std::system_error(made, "Can't make the folder of this device's chat stores");
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, made);
  const std::filesystem::path file = folder / fileName;
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) fail(errno, "Can't open the lock of this device's chat stores");
  // From here the object owns the descriptor, so the busy return and the throw below both close
  // it.
  StoreFolderLock lock(descriptor);
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // A signal can interrupt the call, so EINTR goes round again; EWOULDBLOCK means another holder
    // has the lock.
    const int error = errno;
    if (error == EWOULDBLOCK) return std::nullopt;
    if (error != EINTR) fail(error, "Can't lock this device's chat stores");
  }
  return lock;
}

StoreFolderLock::StoreFolderLock(StoreFolderLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

StoreFolderLock& StoreFolderLock::operator=(StoreFolderLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is dropped before the other's is taken over; the source keeps -1, which
    // its destructor skips.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

StoreFolderLock::~StoreFolderLock() {
  // Closing the last descriptor of the open file drops the lock.
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace corvane::app::kit
