/*
 * Turns a keychain status into the sentence a user sees, built once in the constructor and kept as
 * the exception's text, which userMessage returns.
 */
#include "app/kit/secrets/KeychainError.h"

namespace corvane::app::kit {

namespace {

std::string describe(std::int32_t status) {
  switch (status) {
    case KeychainError::missingEntitlement:
      return "This copy of the app can't use the keyring. Install it from corvane.com.";
    case KeychainError::interactionNotAllowed: return "Unlock this device, then try again.";
    // For example, notAvailable gives a sentence ending in "(keyring error -25291)."
    default:
      return "Your sign-in couldn't be saved securely on this device (keyring error " + std::to_string(status) + ").";
  }
}

}  // namespace

KeychainError::KeychainError(std::int32_t code) : std::runtime_error(describe(code)), status(code) {}

std::string KeychainError::userMessage() const { return what(); }

}  // namespace corvane::app::kit
