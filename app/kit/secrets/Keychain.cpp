/*
 * Maps keychain failures to status codes and implements the in-memory keychain. Its methods share
 * one mutex, which covers the items, the injected failure and the write count. Read, write and
 * remove consult the injected failure before touching the map, so a failing call changes nothing.
 */
#include "app/kit/secrets/Keychain.h"

namespace corvane::app::kit {

// The switch has no default, so a compiler can warn when a new failure lacks a status. Locked and
// dismissed share one status, so a caller can't tell them apart from it.
std::int32_t keychainStatus(KeychainFailure failure) {
  switch (failure) {
    case KeychainFailure::notFound: return KeychainError::itemNotFound;
    case KeychainFailure::locked:
    case KeychainFailure::dismissed: return KeychainError::interactionNotAllowed;
    case KeychainFailure::noService: return KeychainError::notAvailable;
    case KeychainFailure::other: break;
  }
  return KeychainError::internal;
}

std::optional<secure::SecretBuffer> InMemoryKeychain::read(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  // This test must come before the throw below: notFound is an answer, not an error.
  if (failure_ == KeychainFailure::notFound) return std::nullopt;
  if (failure_) throw KeychainError(keychainStatus(*failure_));
  const auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void InMemoryKeychain::write(const std::string& service, const std::string& account,
                             std::span<const std::uint8_t> value) {
  std::lock_guard lock(mutex_);
  // Under notFound a write still stores its value, which reads show only after clearFailure.
  if (failure_ && failure_ != KeychainFailure::notFound) throw KeychainError(keychainStatus(*failure_));
  items_[{service, account}] = secure::SecretBuffer(value);
  ++writes_;
}

void InMemoryKeychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (failure_ && failure_ != KeychainFailure::notFound) throw KeychainError(keychainStatus(*failure_));
  items_.erase({service, account});
}

void InMemoryKeychain::failWith(KeychainFailure failure) {
  std::lock_guard lock(mutex_);
  failure_ = failure;
}

void InMemoryKeychain::clearFailure() {
  std::lock_guard lock(mutex_);
  failure_.reset();
}

int InMemoryKeychain::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::size_t InMemoryKeychain::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace corvane::app::kit
