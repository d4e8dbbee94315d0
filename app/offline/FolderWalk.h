#pragma once
// Folders and files below a root, opened one component at a time and never through a link: the
// previous app's data lies in folders that any program of the user may have filled with links to
// anywhere. The root is opened as given (the system's folder, or one a caller named whole).
#include <cstddef>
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

// The folder `below` under `root`: the root opened as a folder (following a link the root itself
// may be), then each component of `below` without following one. None when any step is missing,
// no folder, or a link, or when `below` is absolute or holds "..".
std::optional<OpenFolder> openFolderBelow(const std::filesystem::path& root, const std::filesystem::path& below);

// The whole content of `name` in the folder when it is a regular file (not a link, never a pipe
// waited on) of at most `limit` bytes; none otherwise. `name` is one component.
std::optional<std::string> readSmallFileIn(const OpenFolder& folder, const std::string& name, std::size_t limit);

// Whether `name` in the folder is a regular file or a folder itself, not a link or anything else.
bool holdsFileOrFolder(const OpenFolder& folder, const std::string& name);

}  // namespace corvane::app::offline
