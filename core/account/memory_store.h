#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_error.h"
#include "account/store.h"
#include "crypto/secret_bytes.h"

namespace corvane::account {

// A Store that keeps everything in memory, for hosts that keep nothing on disk and for tests.
// Its one mutex is held for the whole of each operation, and keys and values are copied in and
// out, so nothing inside the map escapes. No operation fails.
//
// A C++ mutex has no poisoned state to report: an operation can only be left early by a failed
// allocation, which releases the lock and leaves the map as it was, so later operations carry on.
class MemoryStore final : public Store {
 public:
  MemoryStore() = default;

  [[nodiscard]] std::optional<crypto::SecretBytes> get(std::string_view key) override;
  [[nodiscard]] Result<void> put(std::string_view key, crypto::SecretBytes value) override;
  [[nodiscard]] Result<void> remove(std::string_view key) override;
  [[nodiscard]] std::vector<std::string> list(std::string_view prefix) override;

 private:
  std::mutex mutex_;
  // std::less on std::string compares as unsigned bytes: ascending byte order. Values are wiped
  // when replaced or removed.
  std::map<std::string, crypto::SecretBytes, std::less<>> entries_;
};

}  // namespace corvane::account
