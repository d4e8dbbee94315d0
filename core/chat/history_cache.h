#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "account/store.h"
#include "chat/error.h"
#include "chat/history.h"
#include "chat/records_room.h"

namespace corvane::chat {

// A room's decrypted messages kept in the device store, in chunks of 200 sequence numbers, with
// the "upto" mark through which the cache holds the log without a gap. A readable copy of a
// message replaces any other; an unreadable one never replaces a readable one. The caller holds
// the room's lock around every call.
class HistoryCache {
 public:
  explicit HistoryCache(std::shared_ptr<account::Store> store) : store_(std::move(store)) {}
  HistoryCache(const HistoryCache&) = delete;
  HistoryCache& operator=(const HistoryCache&) = delete;

  // Writes a reading of the room's log after `after` up to `last_seq`, drops what lies below
  // `oldest` and moves the upto mark when the reading began inside what the cache holds. The
  // first failed store write ends it; earlier ones stay.
  [[nodiscard]] Result<void> write(std::string_view room, const std::vector<DecryptedMessage>& messages,
                                   std::uint64_t after, std::uint64_t last_seq, std::optional<std::uint64_t> oldest);
  // The oldest cached unreadable message above the unreadable-tried mark; the newest of all.
  [[nodiscard]] std::optional<std::uint64_t> first_unreadable(std::string_view room) const;
  [[nodiscard]] std::optional<std::uint64_t> last_unreadable(std::string_view room) const;
  // The room's whole cache by seq.
  [[nodiscard]] CachedHistory whole(std::string_view room) const;
  // The newest `limit` messages below `before` (of all without it), listed oldest first; empty for
  // `limit` 0.
  [[nodiscard]] CachedPage page(std::string_view room, std::optional<std::uint64_t> before, std::uint32_t limit) const;

 private:
  const std::shared_ptr<account::Store> store_;
};

}  // namespace corvane::chat
