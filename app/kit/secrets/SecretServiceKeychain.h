#pragma once

#include "app/kit/secrets/Keychain.h"

namespace corvane::app::kit {

// The keychain on the desktop's Secret Service, through qtkeychain with its plaintext fallback off.
// qtkeychain's jobs finish through an event loop, so they all run on one keychain thread (one per
// process, which qtkeychain requires); each call posts its job there and waits for the answer.
//
// qtkeychain reports "entry not found" both for a missing item and for a lookup whose unlock prompt
// was dismissed; every not-found is therefore confirmed with the Secret Service's own search over
// D-Bus, where a match in a locked collection is a locked keychain, not an absent item.
class SecretServiceKeychain final : public Keychain {
 public:
  SecretServiceKeychain();
  ~SecretServiceKeychain() override;
  SecretServiceKeychain(const SecretServiceKeychain&) = delete;
  SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

  std::optional<secure::SecretBuffer> read(const std::string& service, const std::string& account) override;
  void write(const std::string& service, const std::string& account, std::span<const std::uint8_t> value) override;
  void remove(const std::string& service, const std::string& account) override;

  class Worker;

 private:
  static Worker& worker();
};

}  // namespace corvane::app::kit
