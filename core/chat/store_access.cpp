/*
 * Forwards reads and writes to the account store and turns its errors into the chat client's
 * Error. Reads give an optional and raise no error; writes and removals return a Result.
 */
#include "chat/store_access.h"

#include <utility>

namespace corvane::chat::stored {

std::optional<std::uint64_t> read_number(account::Store& store, std::string_view key) {
  return read_json<std::uint64_t>(store, key);
}

Result<void> write_number(account::Store& store, std::string_view key, std::uint64_t number) {
  // Plain decimal digits are also a valid JSON number, which is why read_number() can use the JSON
  // reader: 95 is stored as the two bytes "95".
  const std::string digits = std::to_string(number);
  return write_bytes(store, key, crypto::SecretBytes(crypto::as_bytes(digits)));
}

std::optional<crypto::SecretBytes> read_bytes(account::Store& store, std::string_view key) { return store.get(key); }

Result<void> write_bytes(account::Store& store, std::string_view key, crypto::SecretBytes value) {
  if (auto put = store.put(key, std::move(value)); !put) return std::unexpected(Error(std::move(put.error())));
  return {};
}

std::vector<std::string> list(account::Store& store, std::string_view prefix) { return store.list(prefix); }

Result<void> remove(account::Store& store, std::string_view key) {
  if (auto removed = store.remove(key); !removed) return std::unexpected(Error(std::move(removed.error())));
  return {};
}

}  // namespace corvane::chat::stored
