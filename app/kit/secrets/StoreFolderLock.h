#pragma once
// The lock a running program holds on this user's device stores for its whole life: an exclusive
// flock on "instance.lock" in the stores' folder. A second process on the same data folder cannot
// take it, whatever its runtime folder or display, and so never opens a store that the first one
// writes. The system drops the lock when the process ends, however it ends.
#include <filesystem>
#include <optional>

namespace corvane::app::kit {

class StoreFolderLock {
 public:
  static constexpr const char* fileName = "instance.lock";

  // Takes the lock in `folder` (made, the owner's only, when missing; the lock file 0600, never
  // through a link). Absent while another process (or another holder in this one) has it. Throws
  // std::system_error when the folder or the file cannot be had, or the lock fails otherwise.
  static std::optional<StoreFolderLock> take(const std::filesystem::path& folder);

  StoreFolderLock(StoreFolderLock&& other) noexcept;
  StoreFolderLock& operator=(StoreFolderLock&& other) noexcept;
  StoreFolderLock(const StoreFolderLock&) = delete;
  StoreFolderLock& operator=(const StoreFolderLock&) = delete;
  ~StoreFolderLock();

 private:
  explicit StoreFolderLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace corvane::app::kit
