/*
 * Puts and removes first ask next_write, which counts them and hands back the error in force, if
 * there is one; only without one do they reach the inner MemoryStore.
 */
#include "account/testing/faulty_store.h"

#include <utility>

namespace corvane::account::testing {

void FaultyStore::fail_writes(AccountError error) {
  const std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void FaultyStore::allow_writes() {
  const std::lock_guard lock(mutex_);
  failure_.reset();
}

std::size_t FaultyStore::writes() const {
  const std::lock_guard lock(mutex_);
  return writes_;
}

std::optional<AccountError> FaultyStore::next_write() {
  const std::lock_guard lock(mutex_);
  ++writes_;
  // Returns a copy, so the same error answers each write until allow_writes clears it.
  return failure_;
}

Result<void> FaultyStore::put(std::string_view key, crypto::SecretBytes value) {
  if (auto failure = next_write()) return std::unexpected(std::move(*failure));
  return inner_.put(key, std::move(value));
}

Result<void> FaultyStore::remove(std::string_view key) {
  if (auto failure = next_write()) return std::unexpected(std::move(*failure));
  return inner_.remove(key);
}

}  // namespace corvane::account::testing
