#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::platform {

// An installed application: a folder with "bundle.json" at its top, which the build writes with
// the application's identity ("CFBundleIdentifier", "CFBundleVersion", "CFBundleExecutable",
// "UpdatePublicKeys", "TeamIdentifier", "MakerDomain").
struct AppBundle {
  std::filesystem::path folder;
  std::optional<std::string> identifier;
  std::optional<std::string> version;
  std::optional<std::string> executable;  // relative to the folder
  std::vector<std::string> updatePublicKeys;
  std::optional<std::string> teamIdentifier;
  std::optional<std::string> makerDomain;

  static constexpr const char* settingsFile = "bundle.json";

  // Absent when the folder has no readable "bundle.json" holding a JSON object. Values of the
  // wrong type read as absent.
  static std::optional<AppBundle> read(const std::filesystem::path& folder);

  // The bundle a program runs from: `programFolder` itself or its parent, the first that holds
  // "bundle.json" (a program in "bin/" of its folder).
  static std::optional<AppBundle> locate(const std::filesystem::path& programFolder);

  // The program inside the bundle, when "CFBundleExecutable" names a plain relative path that
  // stays inside the folder.
  std::optional<std::filesystem::path> program() const;
};

}  // namespace corvane::app::platform
