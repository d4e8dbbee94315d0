#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/kit/secrets/Keychain.h"
#include "app/kit/secrets/TokenSet.h"

namespace corvane::app::kit {

// Where the sign-in keeps its token set between launches.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // Absent when none is stored. Throws KeychainError when the keychain cannot say, and
  // TokenDecodingError when what is stored is not a token set (it is never replaced silently).
  [[nodiscard]] virtual std::optional<TokenSet> load() = 0;
  virtual void save(const TokenSet& tokens) = 0;
  // Clearing an empty store succeeds.
  virtual void clear() = 0;
};

// One keychain item per audience, its value the token set's JSON form.
class KeychainTokenStore final : public TokenStore {
 public:
  KeychainTokenStore(std::shared_ptr<Keychain> keychain, std::string service, std::string account);

  // The item the application keeps for an audience ("customer" or "staff").
  static KeychainTokenStore forAudience(std::shared_ptr<Keychain> keychain, const std::string& audience);

  std::optional<TokenSet> load() override;
  void save(const TokenSet& tokens) override;
  void clear() override;

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

 private:
  std::shared_ptr<Keychain> keychain_;
  std::string service_;
  std::string account_;
};

// The same interface in memory; safe from any thread.
class InMemoryTokenStore final : public TokenStore {
 public:
  explicit InMemoryTokenStore(std::optional<TokenSet> initial = std::nullopt);

  std::optional<TokenSet> load() override;
  void save(const TokenSet& tokens) override;
  void clear() override;

 private:
  std::mutex lock_;
  std::optional<TokenSet> value_;
};

}  // namespace corvane::app::kit
