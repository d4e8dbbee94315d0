#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/secrets/Keychain.h"
#include "app/offline/MigrationFolders.h"
#include "app/secure/SecretBuffer.h"

namespace corvane::app::offline {

// Takes over what the previous build of the application (React Native with Expo) left on this
// computer: its stored key-value pairs, its secure-store items and the files it referred to. No
// state; no operation throws: every failure shows as an absent or shorter result. Every file is
// read as a regular file of bounded size, never through a link, and never waits on a pipe.
class ExpoMigration {
 public:
  static constexpr std::string_view storageFolderName = "RCTAsyncLocalStorage_V1";

  // "<data folder>/<bundleId>/RCTAsyncLocalStorage_V1", then "<documents>/RCTAsyncLocalStorage_V1",
  // each as the system's folder and the part below it; a root the system cannot name is left out.
  // Looks at nothing on disk.
  static std::vector<StorageFolder> asyncStorageDirectories(std::string_view bundleId,
                                                            const MigrationFolders& folders = MigrationFolders::system());

  // The pairs of each folder's "manifest.json", the earlier folder winning a key found in both. A
  // member with a text value holds it; any other value means the value is the UTF-8 text of the
  // file named by the MD5 of the key (32 lower-case hexadecimal digits) in the same folder. With a
  // prefix, only keys that begin with it (byte by byte). A folder whose manifest cannot be read,
  // is no JSON object or too large gives nothing; a key whose value file is missing, not UTF-8 or
  // too large is left out. A folder reached through a link anywhere on its path gives nothing.
  static std::map<std::string, std::string> readAsyncStorage(std::optional<std::string_view> prefix,
                                                             const std::vector<StorageFolder>& directories,
                                                             const ImportLimits& limits = {});
  // The same over the system's folders for this build's bundle identifier ("" when it has none).
  static std::map<std::string, std::string> readAsyncStorage(std::optional<std::string_view> prefix = std::nullopt);

  // The item with account `key` under the services S + ":no-auth", S and S + ":auth", the first
  // found winning: its bytes when they are UTF-8 text, else absent (no later service is tried). A
  // keychain failure counts as no item under that service. Without a keychain, the Secret Service.
  static std::optional<secure::SecretBuffer> readSecureStore(kit::Keychain& keychain, const std::string& key,
                                                             const std::string& keychainService);
  static std::optional<secure::SecretBuffer> readSecureStore(const std::string& key,
                                                             const std::string& keychainService);

  // Removes the item under each of the three services; every failure is ignored.
  static void deleteSecureStore(kit::Keychain& keychain, const std::string& key, const std::string& keychainService);
  static void deleteSecureStore(const std::string& key, const std::string& keychainService);

  // Where the file the previous build kept as `localURI` lies now: "<documents>/<folder>/<the URI's
  // last path segment>", when a regular file or a folder (not a link) is there, reached from "/"
  // without following a link on the way to the documents folder or in `folder`. Absent when the text
  // is no URL with a scheme, its decoded last segment is empty, "." or "..", or holds "/" or NUL,
  // or `folder` is not a relative path free of "." and ".." segments.
  static std::optional<std::filesystem::path> relocate(std::string_view localURI, std::string_view folder,
                                                       const MigrationFolders& folders = MigrationFolders::system());
};

}  // namespace corvane::app::offline
