#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/secrets/Keychain.h"
#include "app/kit/signin/DPoPSigner.h"
#include "app/secure/SecretBuffer.h"

namespace corvane::app::kit {

// DPoP keys as keychain items: service "com.corvane.kit.dpop", the tag as the account. The keychain
// interface keeps no label attribute, so the label travels in the item's value: one byte giving the
// label's length, the label ("enclave" or "software"), then the key bytes. A missing or other label
// reads as a software key.
class KeychainDPoPKeyStore final : public DPoPKeyStore {
 public:
  static constexpr const char* service = "com.corvane.kit.dpop";

  explicit KeychainDPoPKeyStore(std::shared_ptr<Keychain> keychain);

  // Throws KeychainError: the keychain's own, or status 0 for a value that is not a stored key.
  std::optional<StoredDPoPKey> load(const std::string& tag) override;
  // Adds the key; a tag that already holds one fails with KeychainError::duplicateItem (-25299) and
  // keeps what is stored. Keychain failures are thrown.
  void save(const std::string& tag, const Bytes& data, bool isEnclave) override;
  // Failures are ignored.
  void remove(const std::string& tag) noexcept override;

  // An item's value for a key under `label`.
  static secure::SecretBuffer itemValue(std::string_view label, std::span<const std::uint8_t> data);

 private:
  std::shared_ptr<Keychain> keychain_;
  // Keeps the check for an existing item and the write together for this store's callers.
  std::mutex saving_;
};

}  // namespace corvane::app::kit
