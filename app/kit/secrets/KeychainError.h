#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane::app::kit {

// A keychain that could not answer: the raw status travels with it, and `userMessage` is the one
// sentence a user sees. Statuses follow the platform keychain's codes, so the texts and the
// device store's "Keyring error <status>" read the same everywhere.
class KeychainError : public std::runtime_error {
 public:
  // The collection is locked or the unlock prompt was dismissed.
  static constexpr std::int32_t interactionNotAllowed = -25308;
  // The item the caller asked for is not there (never thrown: not-found is an answer).
  static constexpr std::int32_t itemNotFound = -25300;
  // An item is already stored where an add-only write was asked for.
  static constexpr std::int32_t duplicateItem = -25299;
  static constexpr std::int32_t missingEntitlement = -34018;
  // No Secret Service answers on the session bus.
  static constexpr std::int32_t notAvailable = -25291;
  // Any other failure of the keychain.
  static constexpr std::int32_t internal = -26276;

  explicit KeychainError(std::int32_t code);

  bool operator==(const KeychainError& other) const { return status == other.status; }

  std::string userMessage() const;

  std::int32_t status;
};

}  // namespace corvane::app::kit
