#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>

namespace corvane::app::offline {

// The roots the previous app's data is looked for under; a root the system cannot name is absent
// and everything under it is skipped.
struct MigrationFolders {
  std::optional<std::filesystem::path> dataFolder;       // the user's XDG data folder
  std::optional<std::filesystem::path> documentsFolder;  // the user's documents folder

  // The system's, from QStandardPaths.
  static MigrationFolders system();
};

// A folder of the previous app's stored pairs: `below` under `root`, the root being the system's
// folder (or one a caller names whole, with nothing below it). The whole path is walked one
// component at a time from "/" without following a link.
struct StorageFolder {
  // A folder the caller names whole.
  StorageFolder(std::filesystem::path folder) : root(std::move(folder)) {}  // NOLINT(google-explicit-constructor)
  StorageFolder(std::filesystem::path under, std::filesystem::path relative)
      : root(std::move(under)), below(std::move(relative)) {}
  std::filesystem::path path() const { return below.empty() ? root : root / below; }
  bool operator==(const StorageFolder&) const = default;

  std::filesystem::path root;
  std::filesystem::path below;
};

// How much one read of the stored key-value pairs takes in: a larger manifest gives nothing from
// its folder, a larger value file leaves its key out, and once the value files read add up to
// `allValueFiles` bytes, further keys stored apart are left out.
struct ImportLimits {
  std::size_t manifest = std::size_t{16} << 20;
  std::size_t valueFile = std::size_t{16} << 20;
  std::size_t allValueFiles = std::size_t{64} << 20;
};

}  // namespace corvane::app::offline
