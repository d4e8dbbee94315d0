#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/store.h"
#include "account/store_json.h"
#include "chat/error.h"
#include "crypto/secret_bytes.h"

// The only way the chat client turns stored bytes into values and back. A stored value that does
// not read as the expected shape (not JSON, another shape, a missing or repeated member, anything
// but whitespace after it) reads exactly like an absent key: nothing is raised or deleted, and the
// next write replaces it. A failed write comes back as Error::Account with the store's error.
namespace corvane::chat::stored {

// The value under `key` read as one T (a record, a text map, a message array, a number), or absent.
template <class T>
[[nodiscard]] std::optional<T> read_json(account::Store& store, std::string_view key) {
  return account::get_json<T>(store, key);
}

// An unsigned 64-bit number written as its decimal digits; absent when missing or unreadable.
[[nodiscard]] std::optional<std::uint64_t> read_number(account::Store& store, std::string_view key);

// The value's compact JSON text (a record's members in declared order, a map's in ascending byte
// order), built in wiped buffers.
template <class T>
[[nodiscard]] Result<void> write_json(account::Store& store, std::string_view key, const T& value) {
  if (auto put = account::put_json(store, key, value); !put) return std::unexpected(Error(std::move(put.error())));
  return {};
}

[[nodiscard]] Result<void> write_number(account::Store& store, std::string_view key, std::uint64_t number);

// The store key of this device's key-package state, private keys included.
inline constexpr std::string_view kKeyPackagesKey = "core:key-packages";

// The byte-valued keys (saved room and key-package states, epoch keys).
[[nodiscard]] std::optional<crypto::SecretBytes> read_bytes(account::Store& store, std::string_view key);
[[nodiscard]] Result<void> write_bytes(account::Store& store, std::string_view key, crypto::SecretBytes value);

// Keys that begin with `prefix`, in the host's order.
[[nodiscard]] std::vector<std::string> list(account::Store& store, std::string_view prefix);

[[nodiscard]] Result<void> remove(account::Store& store, std::string_view key);

}  // namespace corvane::chat::stored
