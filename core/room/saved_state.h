#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "json/text_source.h"
#include "mls/storage.h"
#include "room/error.h"
#include "room/keys.h"

// The saved room as JSON, before packing: a compact object
//   {"room":..., "group_id": base64 or null, "storage": [[key, value], ...], "keys": {...}}
// where "storage" carries every entry of the room's MLS storage in standard base64, sorted, and
// "keys" carries Keys with each key as an array of byte values. The key-package store uses the
// same storage dump as its whole state.
namespace corvane::room {

// One storage entry as texts: its key and its value in standard base64.
struct StorageText {
  std::string key;
  crypto::SecretBytes value;
};
using StorageDump = std::vector<StorageText>;

// Every entry of `storage` in base64, sorted by the key text, then the value text.
StorageDump dump_storage(const mls::Storage& storage);
// Puts every pair into `storage`; a later pair with the same key replaces an earlier one. A text
// that is not base64 fails with "state" and leaves `storage` partly filled: fill a fresh storage.
Result<void> fill_storage(mls::Storage& storage, const StorageDump& dump);

// The dump as its JSON array; an empty dump gives [].
crypto::SecretBytes storage_dump_json(const StorageDump& dump);
// A JSON array of two-element arrays of strings (whitespace around it allowed), or nothing.
std::optional<StorageDump> read_storage_dump(crypto::ByteView json);
std::optional<StorageDump> read_storage_dump(json::TextSource& json);

// The saved room's JSON (not yet packed).
crypto::SecretBytes saved_room_json(std::string_view room, const std::optional<crypto::Bytes>& group_id,
                                    const StorageDump& storage, const Keys& keys);

// A saved room as read, its group id still in base64.
struct Saved {
  std::string room;
  std::optional<std::string> group_id;
  StorageDump storage;
  Keys keys;
};

// Reads the saved room's JSON; anything that is not a well-formed saved room fails with
// "room state".
Result<Saved> read_saved_room(crypto::ByteView json);
Result<Saved> read_saved_room(json::TextSource& json);

}  // namespace corvane::room
