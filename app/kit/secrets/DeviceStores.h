#pragma once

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
#include "app/kit/secrets/UserDefaults.h"

namespace corvane::app::kit {

struct DeviceStoreSettings {
  std::shared_ptr<Keychain> keychain;
  // The XDG data folder; the stores live in its "Corvane Chat/chat".
  std::filesystem::path dataFolder;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<const KitClock> clock;
  // The application's version for the event log; absent is written as "?".
  std::optional<std::string> appVersion;

  // The running application's: the Secret Service, the user's data folder, its settings, the
  // system clock and its version.
  static DeviceStoreSettings forApplication();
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
  std::filesystem::path folder() const;
  std::filesystem::path databaseFile(std::string_view owner) const;

  // Opens or creates the owner's store. Throws NativeError Storage ("Keyring error <status>",
  // "Can't open this device's chat store.") or the file system's error. A keychain that cannot
  // answer never leads to a new key.
  std::shared_ptr<SecureStore> open(const std::string& owner);

  // Closes the owner's open store, removes its files and its key item. Never throws.
  void erase(const std::string& owner) noexcept;

  void logStoreEvent(const std::string& event);
  // Absent removes the push owner.
  void setPushOwner(const std::optional<std::string>& owner);

 private:
  // The key and whether it was made now.
  std::pair<secure::SecretBuffer, bool> loadKey(const std::string& id);

  DeviceStoreSettings settings_;
  std::mutex lock_;
  std::map<std::string, std::weak_ptr<SecureStore>> opened_;
};

}  // namespace corvane::app::kit
