#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/http/KitClock.h"
#include "app/kit/secrets/Keychain.h"
#include "app/kit/secrets/SecureStore.h"
#include "app/kit/secrets/StoreFile.h"
#include "app/kit/secrets/UserDefaults.h"

struct sqlite3;

namespace corvane::app::kit {

// How every failure begins that says the owner's store is there but cannot be read (the file
// damaged, or its key gone from the keyring or another one there); the core's opening says the
// same of a store without a readable device record. Only erasing the store goes on from there.
inline constexpr std::string_view kUnreadableStore = "This device's chat store can't be read";
// A NativeError Storage that says so.
bool isUnreadableStore(const bridge::NativeError& error);

// How every failure begins that says another program holds the owner's store locked (a database
// tool or a backup reading it): nothing is wrong with it, and opening again once that program let
// go of it succeeds.
inline constexpr std::string_view kStoreInUse = "This device's chat store is in use by another program";
// A NativeError Storage that says so.
bool isStoreInUse(const bridge::NativeError& error);

struct DeviceStoreSettings {
  std::shared_ptr<Keychain> keychain;
  // The XDG data folder; the stores live in its "Corvane Chat/chat".
  std::filesystem::path dataFolder;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<const KitClock> clock;
  // The application's version for the event log; absent is written as "?".
  std::optional<std::string> appVersion;
  // How long a statement waits for another program's lock on a store before it gives up.
  std::chrono::milliseconds busyWait = storefile::kDefaultBusyWait;

  // The running application's: the Secret Service, the user's data folder, its settings, the
  // system clock and its version.
  static DeviceStoreSettings forApplication();
  // The running application's data folder (XDG_DATA_HOME, or ~/.local/share).
  static std::filesystem::path applicationDataFolder();
};

// Opens and erases the device stores, one per owner (the owner key the application model forms).
// It keeps track of the stores it opened, so that erasing an owner first closes that owner's
// connection: a connection closed after its files were removed would delete a new store's
// write-ahead log.
class DeviceStores {
 public:
  static constexpr const char* keyService = "com.corvane.chat.store";

  explicit DeviceStores(DeviceStoreSettings settings);

  // The first 16 bytes of SHA-256 over the owner key, in lower-case hexadecimal: the database
  // file's name and the key item's account.
  static std::string ownerId(std::string_view owner);
  std::filesystem::path folder() const { return folderIn(settings_.dataFolder); }
  // The stores' folder in a data folder: its "Corvane Chat/chat".
  static std::filesystem::path folderIn(const std::filesystem::path& dataFolder);
  std::filesystem::path databaseFile(std::string_view owner) const;

  // Opens or creates the owner's store. Throws NativeError Storage ("Keyring error <status>",
  // "Can't open this device's chat store.", one that isStoreInUse: another program holds the file
  // locked, or one that isUnreadableStore: an existing file that is damaged, or holds values while
  // its key is missing or another key is there) or the file system's error. A file that fails
  // for any reason is left as it was. A keychain that cannot answer never leads to a new key, and a new key is made
  // for an existing file only when it holds nothing.
  std::shared_ptr<SecureStore> open(const std::string& owner);

  // Closes the owner's open store, removes its files and its key item, and logs `event`. Never
  // throws.
  void erase(const std::string& owner,
             const std::string& event = "store erased (signed out and removed keys)") noexcept;

  void logStoreEvent(const std::string& event);
  // Absent removes the push owner.
  void setPushOwner(const std::optional<std::string>& owner);

 private:
  // The owner's key from the keychain, absent when it has none. Throws NativeError Storage.
  std::optional<secure::SecretBuffer> readKey(const std::string& id);
  // A new key, kept in the keychain. Throws NativeError Storage.
  secure::SecretBuffer makeKey(const std::string& id);
  // Throws the unreadable store's failure unless the existing file is intact and, when it holds
  // values, `key` opens them.
  void checkReadable(sqlite3* db, const std::optional<secure::SecretBuffer>& key);

  DeviceStoreSettings settings_;
  std::mutex lock_;
  std::map<std::string, std::weak_ptr<SecureStore>> opened_;
};

}  // namespace corvane::app::kit
