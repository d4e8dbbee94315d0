#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/store.h"
#include "async/task.h"
#include "chat/client_event.h"
#include "chat/error.h"
#include "chat/records_outgoing.h"
#include "json/value.h"

namespace corvane::chat {

// Messages waiting to be sent, kept in the device store under "outbox:{number}:{msgId}". Every
// entry holds a checked payload; the numbers rise with each entry (never below the clock at
// queueing), so the keys' byte order is the order to send in. At most one flush runs at a time.
class Outbox {
 public:
  using Clock = std::function<std::int64_t()>;
  using NewMsgId = std::function<std::string()>;
  // Sends one entry: its sequence number, or why it did not go.
  using Send = std::function<async::Task<Result<std::uint64_t>>(std::string room, std::string msg_id,
                                                                json::Value payload)>;
  // Hears of each entry that left the outbox.
  using Report = std::function<void(ClientEvent::Outbox)>;

  Outbox(std::shared_ptr<account::Store> store, Clock clock, NewMsgId new_msg_id)
      : store_(std::move(store)), clock_(std::move(clock)), new_msg_id_(std::move(new_msg_id)) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Keeps a checked payload under a new message id. Refused "invalid message" for a payload that
  // does not pass; the store's failure when it cannot write.
  [[nodiscard]] Result<Queued> queue(std::string room, const json::Value& payload);
  // The readable entries of `room` (of every room without one), oldest first. Unreadable entries
  // are skipped and kept.
  [[nodiscard]] std::vector<Queued> entries(const std::optional<std::string>& room) const;
  // Every "outbox:" key, in ascending byte order.
  [[nodiscard]] std::vector<std::string> keys() const;
  // Deletes the entry of exactly this message id: false when there is none.
  [[nodiscard]] Result<bool> discard(std::string_view msg_id);
  // Sends the entries oldest first through `send` and reports each one that leaves: sent, refused
  // for good, or waited more than 7 days. Unreadable entries are dropped. A pass over the outbox
  // stops at the first transient failure. The number sent. While another flush runs it returns 0
  // at once, and the running one goes over the outbox once more when its pass ends, so that
  // whatever was queued before the call is tried after it whoever asked.
  [[nodiscard]] async::Task<std::uint64_t> flush(Send send, Report report);

 private:
  // Marks the caller's flush as the running one: true; or asks the running one for another pass.
  [[nodiscard]] bool begin_flush();
  // The running flush's pass ended: true when it is done, false when it was asked for another.
  [[nodiscard]] bool end_flush_pass();
  // One pass over the keys listed at its start; the number sent.
  [[nodiscard]] async::Task<std::uint64_t> flush_pass(Send send, Report report);

  const std::shared_ptr<account::Store> store_;
  const Clock clock_;
  const NewMsgId new_msg_id_;
  // Idle, running, or running and asked for another pass (see outbox.cpp).
  std::atomic<int> flush_state_{0};
};

// The number of a new outbox entry queued at `queued_at`, after the entry under `last_key` (the
// highest key): one above that key's number when that is not below `queued_at`. `queued_at` when
// the key's number does not read as a signed 64-bit hexadecimal number or has no successor.
[[nodiscard]] std::int64_t next_outbox_number(std::optional<std::string_view> last_key, std::int64_t queued_at);

}  // namespace corvane::chat
