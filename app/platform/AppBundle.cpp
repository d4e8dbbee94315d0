/*
 * Loads an application's identity from the JSON settings file in its folder and derives the
 * program's path from it. The lookup tries the given folder, then its parent, through the same
 * reader. A missing field does not fail the load, so callers must check each one.
 */
#include "app/platform/AppBundle.h"

#include <nlohmann/json.hpp>

#include "app/platform/PrivateFiles.h"

namespace corvane::app::platform {

namespace {

std::optional<std::string> stringAt(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<AppBundle> AppBundle::read(const std::filesystem::path& folder) {
  auto text = files::readSmallFile(folder / settingsFile, 1 << 20);
  if (!text) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which the object check below
  // refuses too.
  const auto object = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  AppBundle bundle;
  bundle.folder = folder;
  bundle.identifier = stringAt(object, "CFBundleIdentifier");
  bundle.version = stringAt(object, "CFBundleVersion");
  bundle.executable = stringAt(object, "CFBundleExecutable");
  bundle.teamIdentifier = stringAt(object, "TeamIdentifier");
  bundle.makerDomain = stringAt(object, "MakerDomain");
  if (auto keys = object.find("UpdatePublicKeys"); keys != object.end() && keys->is_array()) {
    for (const auto& key : *keys) {
      // Entries that aren't strings are skipped; the rest keep their order.
      if (key.is_string()) bundle.updatePublicKeys.push_back(key.get<std::string>());
    }
  }
  return bundle;
}

std::optional<AppBundle> AppBundle::locate(const std::filesystem::path& programFolder) {
  if (auto here = read(programFolder)) return here;
  return read(programFolder.parent_path());
}

std::optional<std::filesystem::path> AppBundle::program() const {
  if (!executable || executable->empty()) return std::nullopt;
  const std::filesystem::path relative(*executable);
  if (relative.is_absolute()) return std::nullopt;
  // Whole components are compared: "bin/app" passes and "../app" is refused, while a name such as
  // "a..b" is still allowed.
  for (const auto& piece : relative) {
    if (piece == ".." || piece == ".") return std::nullopt;
  }
  return folder / relative;
}

}  // namespace corvane::app::platform
