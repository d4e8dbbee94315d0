#include "app/kit/secrets/DeviceStores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <openssl/sha.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QStandardPaths>

#include "app/kit/http/FailureText.h"
#include "app/kit/secrets/Sealing.h"
#include "app/kit/secrets/SecretServiceKeychain.h"
#include "app/kit/secrets/SecretsLog.h"

namespace corvane::app::kit {

namespace {

using bridge::NativeError;

const std::string cannotOpen = "Can't open this device's chat store.";

NativeError keychainFailure(std::int32_t status) {
  return NativeError::storage("Keyring error " + std::to_string(status));
}

void makePrivateFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

// Creates the database file readable by its owner only, before SQLite opens it: its write-ahead log
// and index then get the same mode.
void makePrivateFile(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return;  // SQLite's open reports it
  ::fchmod(descriptor, 0600);
  ::close(descriptor);
}

}  // namespace

DeviceStoreSettings DeviceStoreSettings::forApplication() {
  DeviceStoreSettings settings;
  settings.keychain = std::make_shared<SecretServiceKeychain>();
  settings.dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  settings.defaults = std::make_shared<UserDefaults>();
  settings.clock = std::make_shared<SystemClock>();
  const QString version = QCoreApplication::applicationVersion();
  if (!version.isEmpty()) settings.appVersion = version.toStdString();
  return settings;
}

DeviceStores::DeviceStores(DeviceStoreSettings settings) : settings_(std::move(settings)) {}

std::string DeviceStores::ownerId(std::string_view owner) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(owner.data()), owner.size(), digest.data());
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < 16; ++i) {
    id += hex[digest[i] >> 4];
    id += hex[digest[i] & 0x0F];
  }
  return id;
}

std::filesystem::path DeviceStores::folder() const { return settings_.dataFolder / "Corvane Chat" / "chat"; }

std::filesystem::path DeviceStores::databaseFile(std::string_view owner) const {
  return folder() / (ownerId(owner) + ".sqlite");
}

std::pair<secure::SecretBuffer, bool> DeviceStores::loadKey(const std::string& id) {
  std::optional<secure::SecretBuffer> stored;
  try {
    stored = settings_.keychain->read(keyService, id);
  } catch (const KeychainError& error) {
    throw keychainFailure(error.status);
  }
  if (stored) {
    // Anything but a whole key is a damaged item; replacing it would orphan every stored value.
    if (stored->size() != sealing::keySize) throw keychainFailure(0);
    return {std::move(*stored), false};
  }
  auto key = sealing::makeKey();
  if (!key) throw keychainFailure(KeychainError::internal);
  try {
    settings_.keychain->write(keyService, id, key->bytes());
  } catch (const KeychainError& error) {
    throw keychainFailure(error.status);
  }
  return {std::move(*key), true};
}

std::shared_ptr<SecureStore> DeviceStores::open(const std::string& owner) {
  makePrivateFolder(settings_.dataFolder / "Corvane Chat");
  makePrivateFolder(folder());
  const std::string id = ownerId(owner);
  const auto file = folder() / (id + ".sqlite");
  const bool existed = std::filesystem::exists(file);

  auto [key, created] = loadKey(id);
  if (!existed) {
    logStoreEvent("store created");
  } else if (created) {
    logStoreEvent("store found without its key");
  }

  makePrivateFile(file);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    throw NativeError::storage(cannotOpen);
  }
  // A store busy in another connection is waited for, not read as empty.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // The table's creation is what shows that the file is a database at all.
  if (sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw NativeError::storage(cannotOpen);
  }
  auto store = std::make_shared<SecureStore>(db, std::move(key));
  std::lock_guard guard(lock_);
  std::erase_if(opened_, [](const auto& entry) { return entry.second.expired(); });
  opened_[id] = store;
  return store;
}

void DeviceStores::erase(const std::string& owner) noexcept {
  try {
    logStoreEvent("store erased (signed out and removed keys)");
  } catch (...) {
    qCWarning(lcKitSecrets) << "the store's erasure was not noted:" << failureText(std::current_exception()).c_str();
  }
  const std::string id = ownerId(owner);
  std::shared_ptr<SecureStore> held;
  {
    std::lock_guard guard(lock_);
    if (const auto found = opened_.find(id); found != opened_.end()) {
      held = found->second.lock();
      opened_.erase(found);
    }
  }
  if (held) held->close();
  if (!settings_.dataFolder.empty()) {
    const auto file = folder() / (id + ".sqlite");
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(file.string() + suffix, ignored);
    }
  }
  try {
    settings_.keychain->remove(keyService, id);
  } catch (...) {
    qCWarning(lcKitSecrets) << "the erased store's key was not removed:"
                            << failureText(std::current_exception()).c_str();
  }
}

void DeviceStores::logStoreEvent(const std::string& event) {
  settings_.defaults->logStoreEvent(event, settings_.clock->now(), settings_.appVersion);
}

void DeviceStores::setPushOwner(const std::optional<std::string>& owner) { settings_.defaults->setPushOwner(owner); }

}  // namespace corvane::app::kit
