#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/records_room.h"
#include "chat/records_store.h"
#include "json/record.h"
#include "json/value.h"

// A room's log as the client reads it page by page, and the cached history built from it.
namespace corvane::chat {

// The answer of GET "/rooms/{room}/records?after={cursor}": the records after the cursor, in log
// order. "nextSeq" is there while another page follows; "oldestSeq" is the oldest sequence number
// the service still offers this device.
struct RecordPage {
  std::vector<LoggedRecord> records;
  std::optional<std::uint64_t> next_seq;
  std::optional<std::uint64_t> oldest_seq;

  static constexpr auto json_record() {
    using P = RecordPage;
    return json::record("RecordPage", json::field("records", &P::records), json::field("nextSeq", &P::next_seq),
                        json::field("oldestSeq", &P::oldest_seq));
  }
};

// What one reading of a room's log gave.
struct FetchedRecords {
  std::optional<std::uint64_t> oldest;     // the "oldestSeq" of the last page that carried one
  std::vector<DecryptedMessage> messages;  // every record but the commits, in log order
  std::uint64_t last_seq = 0;              // the highest seq read, commits included; never below the start
  bool commit_failed = false;              // a commit of the log failed to apply during this reading
};

// One page of the cached history, oldest first.
struct CachedPage {
  std::vector<DecryptedMessage> messages;
  std::uint64_t up_to = 0;
  bool more = false;
};

// The whole cached history of a room, ascending by seq.
struct CachedHistory {
  std::vector<DecryptedMessage> messages;
  std::uint64_t up_to = 0;
};

// The message that announces a founded room's history mode: {"kind":"room-state","historyMode":mode}.
[[nodiscard]] json::Value room_state_payload(std::string mode);

namespace history_cache {

// Each chunk of the cache holds the messages of 200 consecutive sequence numbers.
inline constexpr std::uint64_t kChunkSpan = 200;

// "cache:{room}:c:{n}", "cache:{room}:c:", "cache:{room}:upto", "cache:{room}:unreadable-tried".
[[nodiscard]] std::string chunk_key(std::string_view room, std::uint64_t chunk);
[[nodiscard]] std::string chunk_prefix(std::string_view room);
[[nodiscard]] std::string upto_key(std::string_view room);
[[nodiscard]] std::string tried_key(std::string_view room);

// A decimal number as a chunk key ends in: an optional "+", then digits only, no overflow.
[[nodiscard]] std::optional<std::uint64_t> chunk_number(std::string_view text);

// A key listed under the room's chunk prefix, told apart from keys of other rooms whose ids
// extend this one's: the text after the prefix, or nothing when the key is not this room's chunk.
[[nodiscard]] std::optional<std::string_view> own_chunk_suffix(std::string_view room, std::string_view key);

}  // namespace history_cache

}  // namespace corvane::chat
