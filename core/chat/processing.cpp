// Working off the frames that receive() queued for each room: records are opened, commits,
// welcomes and proposals change the room's group, and the room's stored cursor moves on.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/b64.h"
#include "chat/chat_client.h"
#include "chat/clock_math.h"
#include "chat/json_arrays.h"

namespace corvane::chat {
namespace {

Error malformed() { return state("malformed frame"); }

// The unsigned integer under `key`; State "malformed frame" when it is missing or anything else.
Result<std::uint64_t> frame_u64(const json::Value& frame, std::string_view key) {
  const json::Value* member = frame.find(key);
  const std::uint64_t* number = member ? member->as_unsigned() : nullptr;
  if (!number) return std::unexpected(malformed());
  return *number;
}

std::string frame_type(const json::Value& frame) {
  const json::Value* type = frame.find("type");
  const std::string* text = type ? type->as_text() : nullptr;
  return text ? *text : std::string();
}

// The longest wait a "proposal" frame's "delayMs" may ask for before this device commits: the
// service delays a commit by seconds, so that another member may go first; a longer wait would
// only leave the proposal standing.
constexpr std::uint64_t kMaxProposalDelayMs = 60'000;

// A "devices" frame runs the account's key set-up at most once in this time; one that comes
// sooner waits for the next processing call after it.
constexpr std::int64_t kDevicesRefreshEveryMs = 10'000;

// now + delay.
std::int64_t due_after(std::int64_t now, std::uint64_t delay_ms) {
  return saturating_add(now, static_cast<std::int64_t>(delay_ms));
}

// Keeps a room marked busy for one processing call, and clears the mark when the call ends
// without having emptied the room (its coroutine dropped midway): a mark left set would keep
// every later call away from the room.
class BusyRoom {
 public:
  BusyRoom(ChatClient& client, std::string room, void (ChatClient::*release)(const std::string&))
      : client_(&client), room_(std::move(room)), release_(release) {}
  BusyRoom(const BusyRoom&) = delete;
  BusyRoom& operator=(const BusyRoom&) = delete;
  ~BusyRoom() {
    if (armed_) (client_->*release_)(room_);
  }

  [[nodiscard]] const std::string& room() const noexcept { return room_; }
  // The call gave the room up itself.
  void disarm() noexcept { armed_ = false; }

 private:
  ChatClient* client_;
  std::string room_;
  void (ChatClient::*release_)(const std::string&);
  bool armed_ = true;
};

}  // namespace

std::optional<std::string> ChatClient::claim_room() { return queues_.claim(); }

std::optional<json::Value> ChatClient::take_frame(const std::string& room) { return queues_.take(room); }

void ChatClient::release_room(const std::string& room) { queues_.release(room); }

async::Task<void> ChatClient::process() {
  const bool refresh_due =
      saturating_sub(now(), last_account_refresh_.load(std::memory_order_acquire)) >= kDevicesRefreshEveryMs;
  if (refresh_due && take_account_refresh_wanted()) {
    co_await refresh_account(std::nullopt);
    emit(ClientEvent{ClientEvent::Devices{}});
  }
  while (std::optional<std::string> claimed = claim_room()) {
    BusyRoom busy(*this, std::move(*claimed), &ChatClient::release_room);
    while (std::optional<json::Value> frame = take_frame(busy.room())) {
      auto handled = co_await handle_frame(busy.room(), std::move(*frame));
      if (!handled) emit(ClientEvent{ClientEvent::Error{handled.error().message()}});
    }
    busy.disarm();
  }
}

async::Task<Result<void>> ChatClient::handle_frame(std::string room, json::Value frame) {
  const std::string type = frame_type(frame);
  auto held = co_await lock_room(room);
  if (!held) co_return std::unexpected(std::move(held.error()));
  if (type == "record") co_return co_await handle_record(held->room, std::move(frame));
  if (type == "commit") co_return co_await handle_commit(held->room, std::move(frame));
  if (type == "proposal") co_return co_await handle_proposal(held->room, std::move(frame));
  if (type == "welcome") {
    auto joined = co_await join_welcome(held->room, std::move(frame));
    if (!joined) co_return std::unexpected(std::move(joined.error()));
    co_return Result<void>();
  }
  if (type == "fetch-more") {
    auto from = frame_u64(frame, "fromSeq");
    if (!from) co_return std::unexpected(std::move(from.error()));
    auto messages = co_await catch_up_room(held->room, *from);
    if (!messages) co_return std::unexpected(std::move(messages.error()));
    for (DecryptedMessage& message : *messages) {
      if (auto moved = set_cursor(room, message.seq); !moved) co_return std::unexpected(std::move(moved.error()));
      emit(ClientEvent{ClientEvent::Message{std::move(message)}});
    }
    co_return Result<void>();
  }
  // "caught-up" and anything else: the room's engine is loaded, nothing more.
  co_return Result<void>();
}

async::Task<Result<void>> ChatClient::handle_record(std::shared_ptr<LockedEngine> room, json::Value frame) {
  auto seq = frame_u64(frame, "seq");
  auto epoch = frame_u64(frame, "epoch");
  auto sender = frame_str(frame, "sender");
  auto user = frame_str(frame, "user");
  auto msg_id = frame_str(frame, "msgId");
  auto at = frame_str(frame, "at");
  auto data = frame_str(frame, "record");
  if (!seq || !epoch || !sender || !user || !msg_id || !at || !data) co_return std::unexpected(malformed());

  LoggedRecord record;
  record.seq = *seq;
  record.kind = "record";
  record.epoch = *epoch;
  record.sender = std::move(*sender);
  record.user = std::move(*user);
  record.msg_id = std::move(*msg_id);
  record.data = std::move(*data);
  record.at = std::move(*at);
  auto message = co_await open_record(room, std::move(record));
  if (!message) co_return std::unexpected(std::move(message.error()));
  if (auto moved = set_cursor(message->room, message->seq); !moved) co_return std::unexpected(std::move(moved.error()));
  emit(ClientEvent{ClientEvent::Message{std::move(*message)}});
  co_return Result<void>();
}

async::Task<Result<void>> ChatClient::handle_commit(std::shared_ptr<LockedEngine> room, json::Value frame) {
  RoomEngine& engine = room->engine;
  auto epoch = frame_u64(frame, "epoch");
  auto commit = frame_str(frame, "commit");
  if (!epoch || !commit) co_return std::unexpected(malformed());
  std::vector<std::string> key_records =
      json_array_strings(frame.find("keyRecords")).value_or(std::vector<std::string>{});

  if (!engine.in_group()) {
    // Not in the group (yet): the commit's key records may still give this device the room's keys.
    auto commit_bytes = account::b64::decode(*commit, "commit");
    if (!commit_bytes) co_return std::unexpected(Error(std::move(commit_bytes.error())));
    auto sender = frame_str(frame, "sender");
    if (!sender) co_return std::unexpected(std::move(sender.error()));
    RoomEngine::CommitterInfo committer{std::move(*sender), std::move(*commit_bytes), std::nullopt};
    auto absorbed = co_await engine.absorb_key_records(std::move(key_records), std::move(committer));
    if (!absorbed) co_return std::unexpected(std::move(absorbed.error()));
  } else {
    auto current = engine.epoch();
    if (!current) co_return std::unexpected(std::move(current.error()));
    const std::uint64_t mine = current->value_or(0);
    if (*epoch > mine) {
      // This device fell behind: it rejoins from the service's group information.
      [[maybe_unused]] auto rejoined = co_await rejoin(room, true, false);
    } else if (*epoch == mine) {
      const std::int64_t at = now();
      auto applied = co_await engine.apply_commit(std::move(*commit), std::move(key_records), at);
      if (applied) {
        if (*applied && !(*applied)->empty()) {
          emit(ClientEvent{ClientEvent::RoomDevices{engine.room_id(), **applied, now()}});
        }
      } else {
        // A commit of this epoch that does not apply leaves this device out of step: back to the
        // stored room, then rejoin. The apply failure itself is not reported.
        if (auto reloaded = engine.reload(); !reloaded) co_return std::unexpected(std::move(reloaded.error()));
        [[maybe_unused]] auto rejoined = co_await rejoin(room, true, false);
      }
    }
    // A commit below this device's epoch is behind it already.
  }

  auto seq = frame_u64(frame, "seq");
  if (!seq) co_return std::unexpected(std::move(seq.error()));
  if (auto moved = set_cursor(engine.room_id(), *seq); !moved) co_return std::unexpected(std::move(moved.error()));
  emit(ClientEvent{ClientEvent::Room{engine.room_id()}});
  co_return Result<void>();
}

async::Task<Result<void>> ChatClient::handle_proposal(std::shared_ptr<LockedEngine> room, json::Value frame) {
  RoomEngine& engine = room->engine;
  auto proposal = frame_str(frame, "proposal");
  if (!proposal) co_return std::unexpected(std::move(proposal.error()));
  auto applied = engine.apply_proposal(*proposal);
  if (!applied) co_return std::unexpected(std::move(applied.error()));
  if (!*applied) co_return Result<void>();

  const json::Value* delay_member = frame.find("delayMs");
  const std::uint64_t* asked = delay_member ? delay_member->as_unsigned() : nullptr;
  const std::optional<std::uint64_t> delay =
      asked ? std::optional<std::uint64_t>(std::min(*asked, kMaxProposalDelayMs)) : std::nullopt;
  if (delay && *delay > 0) {
    auto epoch = engine.epoch();
    if (!epoch) co_return std::unexpected(std::move(epoch.error()));
    queues_.add_timer(engine.room_id(), RoomQueues::Timer{due_after(now(), *delay), epoch->value_or(0)});
    emit(ClientEvent{ClientEvent::Recheck{engine.room_id(), *delay}});
    co_return Result<void>();
  }

  std::vector<mls::LeafIndex> no_leaves;
  auto committed = co_await commit_room(room, std::move(no_leaves), false);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  emit(ClientEvent{ClientEvent::Room{engine.room_id()}});
  co_return Result<void>();
}

}  // namespace corvane::chat
