/*
 * Reads key-value entries from storage folders, reads and deletes keychain secrets, and finds the
 * files of stored URIs under the current documents folder. An entry's value comes from a folder's
 * manifest or from a file named by the key's hash, with one result map and one byte budget shared
 * by the folders. Unreadable folders, files and keychain items are treated as absent, so a caller
 * cannot tell the two apart. A secret has to be read before `deleteSecureStore` is called, which
 * removes it under each name the read would try.
 */
#include "app/offline/ExpoMigration.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QUrl>
#include <array>

#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/secrets/KeychainError.h"
#include "app/kit/secrets/SecretServiceKeychain.h"
#include "app/kit/service/ChatSocket.h"
#include "app/offline/FolderWalk.h"

namespace corvane::app::offline {

namespace {

constexpr std::string_view manifestName = "manifest.json";

// The order is the order of search. For the service "app" the names are "app:no-auth", "app" and
// "app:auth", and `readSecureStore` settles on the first that holds an item.
std::array<std::string, 3> secureStoreServices(const std::string& keychainService) {
  return {keychainService + ":no-auth", keychainService, keychainService + ":auth"};
}

// The name of a key's value file: MD5 of its UTF-8 bytes as 32 lower-case hexadecimal digits.
std::string valueFileName(const std::string& key) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(key.data(), static_cast<qsizetype>(key.size())), QCryptographicHash::Md5);
  return digest.toHex().toStdString();
}

// What one call has read from value files so far, against its bound.
class ValueBudget {
 public:
  explicit ValueBudget(std::size_t bound) : left_(bound) {}
  bool exhausted() const noexcept { return exhausted_; }
  // Takes `size` bytes; false (and nothing taken from then on) once the bound would be passed.
  bool take(std::size_t size) noexcept {
    // Compared before subtracting, as the unsigned `left_` would wrap. With a bound of 10, taking
    // 6 leaves 4, a request for 5 is refused, and after that even 1 is refused although it would
    // fit.
    if (exhausted_ || size > left_) {
      exhausted_ = true;
      return false;
    }
    left_ -= size;
    return true;
  }

 private:
  std::size_t left_;
  bool exhausted_ = false;
};

void readOneDirectory(const StorageFolder& directory, std::optional<std::string_view> prefix,
                      const ImportLimits& limits, ValueBudget& budget, std::map<std::string, std::string>& result) {
  // A folder reached through a link anywhere, its root's own path included, is not read.
  const std::expected<OpenFolder, WalkFailure> folder = openFolderBelow(directory.root, directory.below);
  if (!folder) return;
  const auto manifestText = readSmallFileIn(*folder, std::string(manifestName), limits.manifest);
  if (!manifestText) return;
  const auto manifest = kit::JSONValue::tryParse(*manifestText);
  const auto* members = manifest ? manifest->objectValue() : nullptr;
  // A manifest that is not a JSON object gives no entries, and the caller goes on with the next
  // folder.
  if (members == nullptr) return;
  for (const auto& [key, value] : *members) {
    if (prefix && !key.starts_with(*prefix)) continue;
    // The folder read first wins. A key whose value file could not be used there is not in the
    // map, so a later folder can still supply it.
    if (result.contains(key)) continue;
    if (auto inline_ = value.stringValue()) {
      result.emplace(key, std::move(*inline_));
      continue;
    }
    // Skips only this key and does not end the loop: string values in the rest of the manifest
    // cost no budget and are still taken.
    if (budget.exhausted()) continue;
    auto stored = readSmallFileIn(*folder, valueFileName(key), limits.valueFile);
    // `take` stands last so that a missing or invalid file uses up none of the budget.
    if (!stored || !kit::isValidUTF8(*stored) || !budget.take(stored->size())) continue;
    result.emplace(key, std::move(*stored));
  }
}

// A relative path whose segments are plain names (empty ones aside).
bool isPlainRelativeFolder(std::string_view folder) {
  // Empty segments pass, so "a//b", "a/" and the empty text, which stands for the root itself, are
  // accepted; "/a" and "a/../b" are refused.
  if (folder.starts_with('/') || folder.find('\0') != std::string_view::npos) return false;
  while (!folder.empty()) {
    const std::size_t slash = folder.find('/');
    const std::string_view segment = folder.substr(0, slash);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    folder.remove_prefix(slash + 1);
  }
  return true;
}

// The decoded last path segment of a URL, when it is a plain file name.
std::optional<std::string> lastPlainSegment(const QUrl& url) {
  const QString encodedPath = url.path(QUrl::FullyEncoded);
  // Cut before decoding, so an encoded slash stays in the name and is refused below: "x/a%2Fb.jpg"
  // gives "a/b.jpg" and so none, where decoding first would have given "b.jpg".
  const QString segment = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
  const std::string name = QUrl::fromPercentEncoding(segment.toUtf8()).toStdString();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

}  // namespace

std::vector<StorageFolder> ExpoMigration::asyncStorageDirectories(std::string_view bundleId,
                                                                  const MigrationFolders& folders) {
  // The data folder goes first and so wins over the documents folder for a key held by both.
  std::vector<StorageFolder> directories;
  if (folders.dataFolder) {
    directories.emplace_back(*folders.dataFolder, std::filesystem::path(bundleId) / storageFolderName);
  }
  if (folders.documentsFolder) directories.emplace_back(*folders.documentsFolder, std::filesystem::path(storageFolderName));
  return directories;
}

std::map<std::string, std::string> ExpoMigration::readAsyncStorage(std::optional<std::string_view> prefix,
                                                                   const std::vector<StorageFolder>& directories,
                                                                   const ImportLimits& limits) {
  std::map<std::string, std::string> result;
  // One budget for the whole call: what the first folder uses is no longer there for the next.
  ValueBudget budget(limits.allValueFiles);
  for (const auto& directory : directories) readOneDirectory(directory, prefix, limits, budget, result);
  return result;
}

std::map<std::string, std::string> ExpoMigration::readAsyncStorage(std::optional<std::string_view> prefix) {
  const std::string bundleId = kit::ClientIdentity::Bundle::application().identifier.value_or("");
  return readAsyncStorage(prefix, asyncStorageDirectories(bundleId));
}

std::optional<secure::SecretBuffer> ExpoMigration::readSecureStore(kit::Keychain& keychain, const std::string& key,
                                                                   const std::string& keychainService) {
  for (const std::string& service : secureStoreServices(keychainService)) {
    std::optional<secure::SecretBuffer> found;
    try {
      found = keychain.read(service, key);
    } catch (const kit::KeychainError&) {
      continue;  // a locked or missing keychain: as no item under this name
    }
    if (!found) continue;
    const auto bytes = found->bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The first item found decides: if it is not valid UTF-8 the answer is none, and the remaining
    // names are not tried.
    if (!kit::isValidUTF8(text)) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

std::optional<secure::SecretBuffer> ExpoMigration::readSecureStore(const std::string& key,
                                                                   const std::string& keychainService) {
  kit::SecretServiceKeychain keychain;
  return readSecureStore(keychain, key, keychainService);
}

void ExpoMigration::deleteSecureStore(kit::Keychain& keychain, const std::string& key,
                                      const std::string& keychainService) {
  for (const std::string& service : secureStoreServices(keychainService)) {
    // Each name has its own try, so a failure under one does not keep the others from being
    // removed.
    try {
      keychain.remove(service, key);
    } catch (const kit::KeychainError&) {
      // Ignored: what cannot be removed now stays for a later attempt.
    }
  }
}

void ExpoMigration::deleteSecureStore(const std::string& key, const std::string& keychainService) {
  kit::SecretServiceKeychain keychain;
  deleteSecureStore(keychain, key, keychainService);
}

// Only the last segment of `localURI` is kept. With documents at "/docs" and `folder` "media", a
// file URI ending in "/old/a%20b.jpg" becomes "/docs/media/a b.jpg", provided that entry exists.
std::optional<std::filesystem::path> ExpoMigration::relocate(std::string_view localURI, std::string_view folder,
                                                             const MigrationFolders& folders) {
  if (!folders.documentsFolder || !isPlainRelativeFolder(folder)) return std::nullopt;
  const QUrl url(QString::fromUtf8(localURI.data(), static_cast<qsizetype>(localURI.size())), QUrl::StrictMode);
  // A bare path such as "/old/a.jpg" has no scheme and is refused.
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  const auto name = lastPlainSegment(url);
  if (!name) return std::nullopt;
  // Step by step from "/": a linked folder on the way to the documents or in `folder` leads nowhere.
  const std::expected<OpenFolder, WalkFailure> opened =
      openFolderBelow(*folders.documentsFolder, std::filesystem::path(folder));
  if (!opened || !holdsFileOrFolder(*opened, *name)) return std::nullopt;
  std::filesystem::path location = *folders.documentsFolder;
  if (!folder.empty()) location /= folder;
  return location / *name;
}

}  // namespace corvane::app::offline
