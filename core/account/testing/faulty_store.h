#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_error.h"
#include "account/memory_store.h"
#include "account/store.h"
#include "crypto/secret_bytes.h"

// A MemoryStore whose writes can be made to fail, for testing how callers pass the store's
// errors on and what they leave behind.
namespace corvane::account::testing {

class FaultyStore final : public Store {
 public:
  FaultyStore() = default;

  // From now on every put and remove fails with `error` and changes nothing.
  void fail_writes(AccountError error);
  // Writes succeed again.
  void allow_writes();
  // How many puts and removes were asked for, failed ones included.
  [[nodiscard]] std::size_t writes() const;

  [[nodiscard]] std::optional<crypto::SecretBytes> get(std::string_view key) override { return inner_.get(key); }
  [[nodiscard]] Result<void> put(std::string_view key, crypto::SecretBytes value) override;
  [[nodiscard]] Result<void> remove(std::string_view key) override;
  [[nodiscard]] std::vector<std::string> list(std::string_view prefix) override { return inner_.list(prefix); }

 private:
  // The failure to give, counting the write; none when writes go through.
  std::optional<AccountError> next_write();

  MemoryStore inner_;
  mutable std::mutex mutex_;
  std::optional<AccountError> failure_;
  std::size_t writes_ = 0;
};

}  // namespace corvane::account::testing
