// Sending a message: a new message id, the payload encrypted under the room's lock and sent as a
// "send" frame, retried after a stale epoch (once the room is idle and rejoined) or a lost
// connection (once the socket is back), then the notices that its files were sent; and the outbox flush.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "chat/chat_client.h"
#include "chat/clock_math.h"
#include "chat/payload.h"
#include "crypto/random.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

// A payload is tried at most this often.
constexpr int kAttempts = 3;
constexpr std::int64_t kReconnectWaitMs = 30'000;
constexpr std::uint64_t kIdlePollMs = 20;
// The wait for a busy room ends like the wait for the connection: a room whose frames keep coming
// is rejoined and the send tried again anyway. Polls are counted too, should the clock not move.
constexpr std::int64_t kIdleWaitMs = 30'000;
constexpr int kMaxIdlePolls = 1'500;
constexpr std::size_t kMsgIdRandomBytes = 9;
constexpr std::string_view kBase36 = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string base36(std::uint64_t value) {
  std::string digits;
  do {
    digits.push_back(kBase36[value % 36]);
    value /= 36;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

bool is_message(const json::Value& payload) {
  const json::Value* kind = payload.find("kind");
  return kind != nullptr && kind->as_text() != nullptr && *kind->as_text() == "message";
}

std::uint64_t answer_seq(const json::Value& answer) {
  const json::Value* seq = answer.find("seq");
  return seq != nullptr && seq->as_unsigned() != nullptr ? *seq->as_unsigned() : 0;
}

// The notice of each file of a "message" payload: "/rooms/{room}/files/{fileId}/sent". A file id
// goes into the path only when it cannot leave its segment; others get no notice.
std::vector<std::string> file_sent_paths(const std::string& room, const json::Value& payload) {
  std::vector<std::string> paths;
  const json::Value* files = is_message(payload) ? payload.find("files") : nullptr;
  const json::Value::Array* list = files != nullptr ? files->as_array() : nullptr;
  if (list == nullptr) return paths;
  for (const json::Value& file : *list) {
    const json::Value* id = file.find("fileId");
    const std::string* text = id != nullptr ? id->as_text() : nullptr;
    if (text != nullptr && account::is_path_id(*text)) paths.push_back("/rooms/" + room + "/files/" + *text + "/sent");
  }
  return paths;
}

}  // namespace

json::Value message_frame(const std::string& room, std::uint64_t epoch, const std::string& msg_id,
                          const std::string& record, const json::Value& payload) {
  json::Value::Object frame;
  frame.emplace("type", "send");
  frame.emplace("room", room);
  frame.emplace("epoch", epoch);
  frame.emplace("msgId", msg_id);
  frame.emplace("record", record);
  if (is_message(payload)) {
    const json::Value* mentions = payload.find("mentions");
    if (mentions != nullptr && mentions->as_array() != nullptr && !mentions->as_array()->empty()) {
      frame.emplace("notify", *mentions);
    }
    const json::Value* priority = payload.find("priority");
    if (priority != nullptr && priority->as_text() != nullptr && *priority->as_text() == "urgent") {
      frame.emplace("urgent", true);
    }
  }
  return json::Value(std::move(frame));
}

std::string ChatClient::new_msg_id() const {
  // The clock is taken as unsigned on purpose: the id only has to be new, not a time.
  const auto clock = static_cast<std::uint64_t>(now());
  const crypto::SecretBytes random = crypto::random_bytes(kMsgIdRandomBytes);
  return base36(clock) + keys::to_b64url(random.view());
}

async::Task<Result<SentMessage>> ChatClient::send_message(std::string room, json::Value payload) {
  std::optional<json::Value> checked = payload::parse(payload);
  if (!checked) co_return std::unexpected(Error::refused("invalid message"));
  std::string msg_id = new_msg_id();
  auto seq = co_await send_payload(std::move(room), msg_id, std::move(*checked));
  if (!seq) co_return std::unexpected(std::move(seq.error()));
  co_return SentMessage{*seq, std::move(msg_id)};
}

async::Task<std::uint64_t> ChatClient::flush_outbox() {
  return outbox_.flush(
      [this](std::string room, std::string msg_id, json::Value payload) {
        return send_payload(std::move(room), std::move(msg_id), std::move(payload));
      },
      [this](ClientEvent::Outbox left) { emit(ClientEvent{std::move(left)}); });
}

async::Task<Result<std::uint64_t>> ChatClient::send_payload(std::string room, std::string msg_id, json::Value payload) {
  // An overdue certificate is renewed on the way; sending goes on whatever came of it.
  [[maybe_unused]] auto renewed = co_await renew_if_due();
  for (int attempt = 1;; ++attempt) {
    auto answer = co_await send_attempt(room, msg_id, payload);
    if (answer) {
      co_await mark_files_sent(room, payload);
      co_return answer_seq(*answer);
    }
    Error failure = std::move(answer.error());
    if (attempt >= kAttempts) co_return std::unexpected(std::move(failure));
    if (error_code(failure) == "stale-epoch") {
      // Frames already received for the room may bring the epoch the service is at; only then
      // does a rejoin tell whether this device is behind.
      if (!co_await wait_room_idle(room)) co_return std::unexpected(std::move(failure));
      auto held = co_await lock_room(room);
      if (held) {
        [[maybe_unused]] auto rejoined = co_await rejoin(held->room, false, true);
      }
      continue;
    }
    if (lost_connection(failure) && co_await wait_connected(kReconnectWaitMs)) continue;
    co_return std::unexpected(std::move(failure));
  }
}

async::Task<Result<json::Value>> ChatClient::send_attempt(std::string room, std::string msg_id, json::Value payload) {
  auto held = co_await lock_room(room);
  if (!held) co_return std::unexpected(std::move(held.error()));
  RoomEngine& engine = held->engine();

  auto due = engine.needs_update(now());
  if (!due) co_return std::unexpected(std::move(due.error()));
  if (*due) {
    std::vector<mls::LeafIndex> no_removals;
    auto committed = co_await commit_room(held->room, std::move(no_removals), false);
    if (!committed || !*committed) {
      if (auto deferred = engine.defer_update(now()); !deferred) co_return std::unexpected(std::move(deferred.error()));
    }
  }

  const std::string plaintext = json::to_json(payload);
  auto encrypted = engine.encrypt(msg_id, crypto::as_bytes(plaintext));
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  json::Value frame = message_frame(room, encrypted->first, msg_id, encrypted->second, payload);
  co_return co_await socket_request(std::move(frame));
}

async::Task<bool> ChatClient::wait_room_idle(std::string room) {
  const std::int64_t deadline = saturating_add(now(), kIdleWaitMs);
  for (int polls = 0;; ++polls) {
    if (queues_.idle(room)) co_return true;
    // After close nothing processes the room any more: waiting on would never end.
    if (requests_.closed()) co_return false;
    if (now() > deadline || polls >= kMaxIdlePolls) co_return true;
    co_await transport_->sleep(kIdlePollMs);
  }
}

async::Task<void> ChatClient::mark_files_sent(std::string room, json::Value payload) {
  for (std::string& path : file_sent_paths(room, payload)) {
    [[maybe_unused]] auto answer = co_await send_json("POST", std::move(path), std::nullopt);
  }
}

}  // namespace corvane::chat
