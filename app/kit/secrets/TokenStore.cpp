/*
 * Keeps the sign-in's token set either as JSON bytes in one keychain item or as a plain value in
 * memory. The keychain form relies on TokenSet for the conversion both ways and lets its errors
 * through; the memory form guards its value with a mutex.
 */
#include "app/kit/secrets/TokenStore.h"

#include <string_view>

#include <openssl/crypto.h>

namespace corvane::app::kit {

KeychainTokenStore::KeychainTokenStore(std::shared_ptr<Keychain> keychain, std::string service, std::string account)
    : keychain_(std::move(keychain)), service_(std::move(service)), account_(std::move(account)) {}

KeychainTokenStore KeychainTokenStore::forAudience(std::shared_ptr<Keychain> keychain, const std::string& audience) {
  // The service is the same for each audience and the account tells them apart: "staff" gives
  // "com.corvane.chat.staff".
  return KeychainTokenStore(std::move(keychain), "com.corvane.kit.auth", "com.corvane.chat." + audience);
}

std::optional<TokenSet> KeychainTokenStore::load() {
  const auto stored = keychain_->read(service_, account_);
  if (!stored) return std::nullopt;
  return TokenSet::fromJSON(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
}

void KeychainTokenStore::save(const TokenSet& tokens) {
  std::string text = tokens.toJSON();
  // The text holds the tokens in clear, so it is wiped whether the write succeeds or throws.
  // OPENSSL_cleanse is used because a plain memset just before the string is freed may be
  // optimised away.
  try {
    keychain_->write(service_, account_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  } catch (...) {
    OPENSSL_cleanse(text.data(), text.size());
    throw;
  }
  OPENSSL_cleanse(text.data(), text.size());
}

void KeychainTokenStore::clear() { keychain_->remove(service_, account_); }

InMemoryTokenStore::InMemoryTokenStore(std::optional<TokenSet> initial) : value_(std::move(initial)) {}

std::optional<TokenSet> InMemoryTokenStore::load() {
  std::lock_guard guard(lock_);
  return value_;
}

void InMemoryTokenStore::save(const TokenSet& tokens) {
  std::lock_guard guard(lock_);
  value_ = tokens;
}

void InMemoryTokenStore::clear() {
  std::lock_guard guard(lock_);
  value_.reset();
}

}  // namespace corvane::app::kit
