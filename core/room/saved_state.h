#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/storage_dump.h"
#include "json/text_source.h"
#include "mls/storage.h"
#include "room/error.h"
#include "room/keys.h"

// The saved room as JSON, before packing: a compact object
//   {"room":..., "group_id": base64 or null, "storage": [[key, value], ...], "keys": {...}}
// where "storage" is the room's storage dump and "keys" carries Keys with each key as an array of
// byte values.
namespace corvane::room {

// The saved room's JSON (not yet packed).
crypto::SecretBytes saved_room_json(std::string_view room, const std::optional<crypto::Bytes>& group_id,
                                    const groupbase::StorageDump& storage, const Keys& keys);

// A saved room as read, its group id still in base64.
struct Saved {
  std::string room;
  std::optional<std::string> group_id;
  groupbase::StorageDump storage;
  Keys keys;
};

// Reads the saved room's JSON; anything that is not a well-formed saved room fails with
// "room state".
Result<Saved> read_saved_room(crypto::ByteView json);
Result<Saved> read_saved_room(json::TextSource& json);

}  // namespace corvane::room
