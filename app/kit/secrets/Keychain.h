#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/kit/secrets/KeychainError.h"
#include "app/secure/SecretBuffer.h"

namespace corvane::app::kit {

// Generic password items by service and account. Honesty matters more than convenience here:
// `read` answers absent only when the item is definitely not there; a locked collection, a
// dismissed prompt or a missing keychain service throws KeychainError, so that no caller mistakes
// them for "nothing stored" and overwrites what is there.
class Keychain {
 public:
  virtual ~Keychain() = default;
  [[nodiscard]] virtual std::optional<secure::SecretBuffer> read(const std::string& service,
                                                                 const std::string& account) = 0;
  // Adds the item or replaces its value.
  virtual void write(const std::string& service, const std::string& account, std::span<const std::uint8_t> value) = 0;
  // Succeeds also when there is no such item.
  virtual void remove(const std::string& service, const std::string& account) = 0;
};

// The ways a keychain fails, each with the status it is reported under.
enum class KeychainFailure { notFound, locked, dismissed, noService, other };
std::int32_t keychainStatus(KeychainFailure failure);

// A keychain in memory, for tests: items live in a map, and a failure can be injected for the
// next operations until it is cleared.
class InMemoryKeychain final : public Keychain {
 public:
  std::optional<secure::SecretBuffer> read(const std::string& service, const std::string& account) override;
  void write(const std::string& service, const std::string& account, std::span<const std::uint8_t> value) override;
  void remove(const std::string& service, const std::string& account) override;

  // Every following operation fails this way until `clearFailure`; notFound makes reads find
  // nothing and leaves writes and removes alone.
  void failWith(KeychainFailure failure);
  void clearFailure();

  // Writes that reached the items (failed ones excluded), and the items held, for tests.
  int writes() const;
  std::size_t itemCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, secure::SecretBuffer> items_;
  std::optional<KeychainFailure> failure_;
  int writes_ = 0;
};

}  // namespace corvane::app::kit
