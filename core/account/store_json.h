#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "account/account_error.h"
#include "account/store.h"
#include "json/read.h"
#include "json/write.h"

// Records kept in the store as compact JSON: the device record, the organisation recovery pin, the
// pins map, the chat client's numbers (a signed time stamp written, an unsigned position read),
// and any other record declared with json_record().
namespace corvane::account {

// The record under `key`, read under the whole-text rule and the record conventions. Absent when
// the key holds nothing and also when its value does not read: the refusal is dropped and the
// stored bytes stay as they are, so the caller behaves as if the key were empty.
template <class T>
[[nodiscard]] std::optional<T> get_json(Store& store, std::string_view key) {
  const std::optional<crypto::SecretBytes> stored = store.get(key);
  if (!stored) return std::nullopt;
  auto record = json::read<T>(stored->view());
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Writes `record` as compact JSON (a record's members in declared order, a map's entries in
// ascending byte order of their keys, numbers in plain decimal) and puts it under `key`. The text
// is built in wiped buffers, since some records carry a secret. Encoding cannot fail; the only
// error is the store's, returned unchanged.
template <class T>
[[nodiscard]] Result<void> put_json(Store& store, std::string_view key, const T& record) {
  return store.put(key, json::to_json_secret(record));
}

}  // namespace corvane::account
