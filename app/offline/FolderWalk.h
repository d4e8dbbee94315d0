#pragma once
// Folders and files opened one component at a time from the file system's root, never through a
// link: the previous app's data lies in folders that any program of the user may have filled with
// links to anywhere, the folders the system or a caller names included.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::app::offline {

// An open folder; closed when it goes.
class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Why a walk stopped.
struct WalkFailure {
  enum class Kind {
    // A step is a symbolic link.
    link,
    // A step is not there.
    missing,
    // A step is something other than a folder.
    notFolder,
    // The path asks to go up ("..") or `below` is absolute.
    notPlain,
    // The system refused a step (permissions, too many open files…).
    refused,
  };
  Kind kind;
  // The path up to the step that stopped the walk.
  std::filesystem::path at;

  // The sentence that says so, naming the path.
  std::string message() const;
  bool operator==(const WalkFailure&) const = default;
};

// The folder `below` under `root`, walked from "/" one component at a time (a relative root from
// the working folder's absolute path), each opened as a folder without following a link: a link
// anywhere on the way, the root's own components included, stops the walk.
std::expected<OpenFolder, WalkFailure> openFolderBelow(const std::filesystem::path& root,
                                                       const std::filesystem::path& below = {});

// The whole content of `name` in the folder when it is a regular file (not a link, never a pipe
// waited on) of at most `limit` bytes; none otherwise. `name` is one component.
std::optional<std::string> readSmallFileIn(const OpenFolder& folder, const std::string& name, std::size_t limit);

// Whether `name` in the folder is a regular file or a folder itself, not a link or anything else.
bool holdsFileOrFolder(const OpenFolder& folder, const std::string& name);

}  // namespace corvane::app::offline
