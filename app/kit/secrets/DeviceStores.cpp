#include "app/kit/secrets/DeviceStores.h"

#include <array>

#include <openssl/sha.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QStandardPaths>

#include "app/kit/http/FailureText.h"
#include "app/kit/secrets/Sealing.h"
#include "app/kit/secrets/SecretServiceKeychain.h"
#include "app/kit/secrets/SecretsLog.h"
#include "app/kit/secrets/StoreFile.h"

namespace corvane::app::kit {

namespace {

using bridge::NativeError;

const std::string cannotOpen = "Can't open this device's chat store.";
// How many values are tried to tell whether the keyring's key is the store's.
constexpr int kSampledRows = 8;

NativeError unreadable(const std::string& why) {
  return NativeError::storage(std::string(kUnreadableStore) + ": " + why);
}

NativeError inUse() {
  return NativeError::storage(std::string(kStoreInUse) + ". Close that program, then try again.");
}

// The failure of an existing file that could not be looked at.
NativeError fileFailure(storefile::FileFault fault) {
  switch (fault) {
    case storefile::FileFault::damaged: return unreadable("the file is damaged.");
    case storefile::FileFault::busy: return inUse();
    case storefile::FileFault::unavailable: break;
  }
  return NativeError::storage(cannotOpen);
}

NativeError keychainFailure(std::int32_t status) {
  return NativeError::storage("Keyring error " + std::to_string(status));
}

void makePrivateFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

}  // namespace

bool isUnreadableStore(const NativeError& error) {
  return error.kind() == NativeError::Kind::Storage && error.reason().starts_with(kUnreadableStore);
}

bool isStoreInUse(const NativeError& error) {
  return error.kind() == NativeError::Kind::Storage && error.reason().starts_with(kStoreInUse);
}

DeviceStoreSettings DeviceStoreSettings::forApplication() {
  DeviceStoreSettings settings;
  settings.keychain = std::make_shared<SecretServiceKeychain>();
  settings.dataFolder = applicationDataFolder();
  settings.defaults = std::make_shared<UserDefaults>();
  settings.clock = std::make_shared<SystemClock>();
  const QString version = QCoreApplication::applicationVersion();
  if (!version.isEmpty()) settings.appVersion = version.toStdString();
  return settings;
}

std::filesystem::path DeviceStoreSettings::applicationDataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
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

std::filesystem::path DeviceStores::folderIn(const std::filesystem::path& dataFolder) {
  return dataFolder / "Corvane Chat" / "chat";
}

std::filesystem::path DeviceStores::databaseFile(std::string_view owner) const {
  return folder() / (ownerId(owner) + ".sqlite");
}

std::optional<secure::SecretBuffer> DeviceStores::readKey(const std::string& id) {
  std::optional<secure::SecretBuffer> stored;
  try {
    stored = settings_.keychain->read(keyService, id);
  } catch (const KeychainError& error) {
    throw keychainFailure(error.status);
  }
  // Anything but a whole key is a damaged item; replacing it would orphan every stored value.
  if (stored && stored->size() != sealing::keySize) throw keychainFailure(0);
  return stored;
}

secure::SecretBuffer DeviceStores::makeKey(const std::string& id) {
  auto key = sealing::makeKey();
  if (!key) throw keychainFailure(KeychainError::internal);
  try {
    settings_.keychain->write(keyService, id, key->bytes());
  } catch (const KeychainError& error) {
    throw keychainFailure(error.status);
  }
  return std::move(*key);
}

void DeviceStores::checkReadable(sqlite3* db, const std::optional<secure::SecretBuffer>& key) {
  // Only damage is told as unreadable: a file another program holds is fine once it lets go.
  const auto failed = [this](storefile::FileFault fault) {
    if (fault == storefile::FileFault::damaged) logStoreEvent("store found damaged");
    return fileFailure(fault);
  };
  if (const auto checked = storefile::check(db); !checked) throw failed(checked.error());
  const auto rows = storefile::sampleRows(db, kSampledRows);
  if (!rows) throw failed(rows.error());
  // A store that holds nothing loses nothing to a new key.
  if (rows->empty()) return;
  if (!key) {
    logStoreEvent("store found without its key");
    throw unreadable("its key is missing from the keyring.");
  }
  // One value that opens shows the key is the store's; a damaged value on its own is no reason to
  // give up the others.
  for (const auto& [rowKey, sealed] : *rows) {
    if (std::optional<Bytes> plain = sealing::open(sealed, *key, rowKey)) {
      // What it holds (the device's seed, say) is wiped at once.
      const secure::SecretBuffer opened(std::move(*plain));
      return;
    }
  }
  logStoreEvent("store found with another key");
  throw unreadable("the key in the keyring doesn't open it.");
}

std::shared_ptr<SecureStore> DeviceStores::open(const std::string& owner) {
  makePrivateFolder(settings_.dataFolder / "Corvane Chat");
  makePrivateFolder(folder());
  const std::string id = ownerId(owner);
  const auto file = folder() / (id + ".sqlite");
  const bool existed = std::filesystem::exists(file);

  // Looked up before the file is touched: a keyring that cannot answer changes nothing.
  std::optional<secure::SecretBuffer> key = readKey(id);
  bool madeKey = false;
  // A new store's key is kept before its file is made, so a keyring that cannot take it leaves
  // nothing behind.
  if (!existed && !key) {
    key = makeKey(id);
    madeKey = true;
  }
  storefile::Database db = existed ? storefile::openExisting(file, settings_.busyWait)
                                        : storefile::create(file, settings_.busyWait);
  if (!db) throw NativeError::storage(cannotOpen);
  if (existed) {
    // An existing file is used only when it is an intact store that its key opens: anything else
    // would show this device as new, and every room and key it holds would be lost behind it.
    checkReadable(db.get(), key);
    if (!key) {
      key = makeKey(id);
      madeKey = true;
    }
  }
  if (!existed) {
    logStoreEvent("store created");
  } else if (madeKey) {
    logStoreEvent("store found without its key");
  }

  sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  auto store = std::make_shared<SecureStore>(db.release(), std::move(*key));
  std::lock_guard guard(lock_);
  std::erase_if(opened_, [](const auto& entry) { return entry.second.expired(); });
  opened_[id] = store;
  return store;
}

void DeviceStores::erase(const std::string& owner, const std::string& event) noexcept {
  try {
    logStoreEvent(event);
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
    for (const char* suffix : {"", "-wal", "-shm", "-making", "-making-journal"}) {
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
