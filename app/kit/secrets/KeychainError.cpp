#include "app/kit/secrets/KeychainError.h"

namespace corvane::app::kit {

namespace {

std::string describe(std::int32_t status) {
  switch (status) {
    case KeychainError::missingEntitlement:
      return "This copy of the app isn't signed to use the Keychain. Install it from corvane.com or "
             "the App Store.";
    case KeychainError::interactionNotAllowed: return "Unlock this device, then try again.";
    default:
      return "Your sign-in couldn't be saved securely on this device (Keychain error " + std::to_string(status) + ").";
  }
}

}  // namespace

KeychainError::KeychainError(std::int32_t code) : std::runtime_error(describe(code)), status(code) {}

std::string KeychainError::userMessage() const { return what(); }

}  // namespace corvane::app::kit
