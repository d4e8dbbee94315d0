#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/HostInterfaces.h"
#include "app/kit/http/Bytes.h"
#include "app/secure/SecretBuffer.h"

struct sqlite3;

namespace corvane::app::kit {

// The device's encrypted key-value store of one owner, handed to the chat core as its store. Keys
// are kept in plain, every value sealed with AES-256-GCM under the owner's key from the keychain,
// the row's key as associated data, so a value opens only under the key it was written for.
// DeviceStores opens and erases stores.
//
// Safe from several threads at once: every statement runs under the store's lock; sealing runs
// before it is taken.
class SecureStore final : public bridge::NativeStore {
 public:
  // Takes over an open connection and the sealing key.
  SecureStore(sqlite3* db, secure::SecretBuffer key);
  ~SecureStore() override;
  SecureStore(const SecureStore&) = delete;
  SecureStore& operator=(const SecureStore&) = delete;

  // Absent when the row is missing or its value does not open (another key, another row's value,
  // damaged or short bytes); the first value of a store that does not open is logged. Whether a
  // store can be read at all is decided when it is opened (DeviceStores).
  std::optional<Bytes> get(const std::string& key) override;
  // The reason of a write that failed for want of space on the disk.
  static constexpr const char* diskFull = "The disk is full.";

  // Insert or replace. Throws NativeError Storage "Can't seal a value.", diskFull or "Store error".
  void put(const std::string& key, const Bytes& value) override;
  // Deleting a missing key succeeds. Throws NativeError Storage diskFull or "Store error".
  void deleteKey(const std::string& key) override;
  // Every key that begins with the prefix's bytes, values not opened.
  std::vector<std::string> list(const std::string& prefix) override;

  // Closes the connection; every later call finds nothing and writes fail. For erasing the files
  // of a store that is still held.
  void close();

 private:
  void noteUnreadable(const std::string& what);

  std::mutex lock_;
  std::atomic<bool> noted_{false};
  sqlite3* db_;
  const secure::SecretBuffer key_;
};

}  // namespace corvane::app::kit
