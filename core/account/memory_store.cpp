/*
 * Keeps the entries in one ordered map and locks its mutex for each operation, so threads never
 * see a half-written value.
 */
#include "account/memory_store.h"

#include <utility>

namespace corvane::account {

std::optional<crypto::SecretBytes> MemoryStore::get(std::string_view key) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  // The clone leaves the entry in place, so the caller may drop its own copy without touching the
  // stored secret.
  return found->second.clone();
}

Result<void> MemoryStore::put(std::string_view key, crypto::SecretBytes value) {
  const std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(key), std::move(value));
  return {};
}

Result<void> MemoryStore::remove(std::string_view key) {
  const std::lock_guard lock(mutex_);
  // The map's transparent comparison lets find take the string_view directly, with no temporary
  // std::string.
  if (const auto found = entries_.find(key); found != entries_.end()) entries_.erase(found);
  return {};
}

std::vector<std::string> MemoryStore::list(std::string_view prefix) {
  std::vector<std::string> keys;
  keys.reserve(4);
  const std::lock_guard lock(mutex_);
  // Every entry is visited, in key order; a key shorter than the prefix never matches.
  for (const auto& [key, value] : entries_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  return keys;
}

}  // namespace corvane::account
