#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_error.h"
#include "crypto/secret_bytes.h"

namespace corvane::account {

// The device's key-value store. Keys are UTF-8 texts; values are opaque bytes that the store
// does not interpret. Values include private keys, so they travel as secret bytes both ways.
// One instance is shared by the account and the chat client; it may be called from any thread
// and guards its own state.
class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  virtual ~Store() = default;

  // A copy of the value under the key; absent when the key holds nothing. Never fails.
  [[nodiscard]] virtual std::optional<crypto::SecretBytes> get(std::string_view key) = 0;

  // Puts the value under the key, replacing any older value.
  [[nodiscard]] virtual Result<void> put(std::string_view key, crypto::SecretBytes value) = 0;

  // Removes the key's value; removing a key that holds nothing succeeds.
  [[nodiscard]] virtual Result<void> remove(std::string_view key) = 0;

  // Every key that begins with `prefix`, byte for byte, in ascending byte order. Never fails.
  [[nodiscard]] virtual std::vector<std::string> list(std::string_view prefix) = 0;
};

}  // namespace corvane::account
