#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/error.h"
#include "json/text_source.h"
#include "json/write.h"
#include "mls/storage.h"

// The MLS storage of a room, a key-package store or a service group as saved: every entry's key
// and value in standard base64, sorted, as a JSON array of [key, value] pairs. The values hold
// private keys, so their texts are secret bytes.
namespace corvane::groupbase {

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

// Writes the dump's JSON array into `writer`, for a saved state that holds it as a field.
void write_storage_dump(json::Writer& writer, const StorageDump& dump);

}  // namespace corvane::groupbase
