#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/secrets/Keychain.h"

namespace corvane::app::platform {

// One text in one keychain item, named by service and account (the app lock keeps its settings in
// "com.corvane.chat.lock" / "settings"). The Secret Service has no accessibility classes: items go
// to the default collection, which the desktop unlocks at login.
struct KeychainSecret {
  // On the desktop's Secret Service.
  KeychainSecret(std::string service, std::string account);
  // On another keychain (tests, or an in-memory keychain).
  KeychainSecret(std::string service, std::string account, std::shared_ptr<kit::Keychain> keychain);

  // The stored text; nothing for a missing item, for a keychain that cannot answer (locked,
  // prompt dismissed, no Secret Service) and for bytes that are not valid UTF-8.
  std::optional<std::string> read() const;
  // The probe for callers that must tell those apart: nothing only when the item is missing;
  // throws the kit::KeychainError of a keychain that cannot answer, and KeychainError::internal for
  // stored bytes that are not valid UTF-8 (the item is there but unreadable).
  std::optional<std::string> readChecked() const;
  // Adds the item or replaces its text; false when the keychain refused.
  bool write(std::string_view text) const;
  // Removes the item; a missing item and every failure are ignored.
  void remove() const;

  std::string service;
  std::string account;

 private:
  std::shared_ptr<kit::Keychain> keychain_;
};

}  // namespace corvane::app::platform
