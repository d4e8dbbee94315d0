#pragma once

#include <cstdint>
#include <string>

#include "json/record.h"
#include "json/value.h"

// What leaves this device: a message the service took, and a message waiting in the outbox.
namespace corvane::chat {

// A message the service took: its place in the room's log (0 when the answer named none) and the
// id it was sent under.
struct SentMessage {
  std::uint64_t seq = 0;
  std::string msg_id;
  friend bool operator==(const SentMessage&, const SentMessage&) = default;
};

// One outbox entry, stored under "outbox:{number}:{msgId}". Read from its object form or its array
// form; written as an object with its members in this order.
struct Queued {
  std::string room;
  std::string msg_id;
  json::Value payload;         // the checked payload, nested
  std::int64_t queued_at = 0;  // Unix milliseconds by the host clock

  static constexpr auto json_record() {
    using Q = Queued;
    return json::record("Queued", json::field("room", &Q::room), json::field("msgId", &Q::msg_id),
                        json::field("payload", &Q::payload), json::field("queuedAt", &Q::queued_at));
  }
  friend bool operator==(const Queued&, const Queued&) = default;
};

}  // namespace corvane::chat
