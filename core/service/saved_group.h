#pragma once

#include <string>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/error.h"
#include "groupbase/storage_dump.h"
#include "json/text_source.h"

// The saved service group before packing: {"group_id": base64, "storage": [[key, value], ...]},
// compact, with the storage entries sorted by their base64 texts so that equal groups save to
// equal bytes.
namespace corvane::service {

struct SavedGroup {
  std::string group_id;  // base64
  groupbase::StorageDump storage;
};

crypto::SecretBytes saved_group_json(crypto::ByteView group_id, const groupbase::StorageDump& storage);

// Reads the object form or the array form [group_id, storage]; other members are skipped. Anything
// else (malformed JSON, a wrong type, a missing or repeated member, trailing text) fails with
// "service group state".
groupbase::Result<SavedGroup> read_saved_group(crypto::ByteView json);
groupbase::Result<SavedGroup> read_saved_group(json::TextSource& json);

}  // namespace corvane::service
