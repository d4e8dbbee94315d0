#include "app/platform/KeychainSecret.h"

#include <span>
#include <utility>

#include "app/kit/service/ChatSocket.h"
#include "app/kit/secrets/KeychainError.h"
#include "app/kit/secrets/SecretServiceKeychain.h"

namespace corvane::app::platform {

KeychainSecret::KeychainSecret(std::string service_, std::string account_)
    : KeychainSecret(std::move(service_), std::move(account_), std::make_shared<kit::SecretServiceKeychain>()) {}

KeychainSecret::KeychainSecret(std::string service_, std::string account_, std::shared_ptr<kit::Keychain> keychain)
    : service(std::move(service_)), account(std::move(account_)), keychain_(std::move(keychain)) {}

std::optional<std::string> KeychainSecret::readChecked() const {
  const std::optional<secure::SecretBuffer> stored = keychain_->read(service, account);
  if (!stored) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(stored->data()), stored->size());
  if (!kit::isValidUTF8(bytes)) throw kit::KeychainError(kit::KeychainError::internal);
  return std::string(bytes);
}

std::optional<std::string> KeychainSecret::read() const {
  try {
    return readChecked();
  } catch (const kit::KeychainError&) {
    return std::nullopt;
  }
}

bool KeychainSecret::write(std::string_view text) const {
  try {
    keychain_->write(service, account,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return true;
  } catch (const kit::KeychainError&) {
    return false;
  }
}

void KeychainSecret::remove() const {
  try {
    keychain_->remove(service, account);
  } catch (const kit::KeychainError&) {
    // Removing reports nothing: a keychain that cannot answer now leaves the item where it is.
  }
}

}  // namespace corvane::app::platform
