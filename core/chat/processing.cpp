// Working off the frames that receive() queued for each room: records are opened, commits,
// welcomes and proposals change the room's group, and the room's stored cursor moves on.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "account/b64.h"
#include "chat/chat_client.h"
#include "chat/clock_math.h"
#include "chat/frames.h"

namespace corvane::chat {
namespace {

Error malformed() { return state("malformed frame"); }

// The device store refused a write.
bool is_storage_failure(const Error& error) {
  if (error.kind() == Error::Kind::Storage) return true;
  const account::AccountError* account = error.account_error();
  return account != nullptr && account->kind() == account::AccountError::Kind::Storage;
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

std::optional<RoomFrame> ChatClient::take_frame(const std::string& room) { return queues_.take(room); }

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
    while (std::optional<RoomFrame> frame = take_frame(busy.room())) {
      const std::optional<std::uint64_t> replay_point = replay_point_of(*frame);
      auto handled = co_await handle_frame(busy.room(), std::move(*frame));
      if (handled) continue;
      // What the store could not keep (a full disk, say) the service sends again after the next
      // socket open, from before this frame: the frame's work is done again then.
      if (is_storage_failure(handled.error()) && replay_point) {
        queues_.put_back(RoomQueues::ReplayPoints{{busy.room(), replay_point}});
      }
      emit(ClientEvent{ClientEvent::Error{handled.error().message()}});
    }
    busy.disarm();
  }
}

async::Task<Result<void>> ChatClient::handle_frame(std::string room, RoomFrame frame) {
  auto held = co_await lock_room(room);
  if (!held) co_return std::unexpected(std::move(held.error()));
  // A device that was away when it was added gets no Welcome frame, only the room's log replayed
  // after its cursor: it joins from the Welcome the service kept for it before it opens any of
  // that log, or the records of its first epoch would stay unreadable. A failed join is left to
  // the room's membership check; the frame is handled either way.
  const bool reads_log = std::holds_alternative<RecordFrame>(frame) || std::holds_alternative<CommitFrame>(frame);
  if (reads_log && !held->engine().in_group()) {
    [[maybe_unused]] auto joined = co_await join_kept_welcome(held->room);
  }
  if (auto* record = std::get_if<RecordFrame>(&frame)) co_return co_await handle_record(held->room, std::move(*record));
  if (auto* commit = std::get_if<CommitFrame>(&frame)) co_return co_await handle_commit(held->room, std::move(*commit));
  if (auto* proposal = std::get_if<ProposalFrame>(&frame)) {
    co_return co_await handle_proposal(held->room, std::move(*proposal));
  }
  if (auto* welcome = std::get_if<WelcomeFrame>(&frame)) {
    auto joined = co_await join_welcome(held->room, std::move(*welcome));
    if (!joined) co_return std::unexpected(std::move(joined.error()));
    co_return Result<void>();
  }
  if (const auto* more = std::get_if<FetchMoreFrame>(&frame)) {
    auto messages = co_await catch_up_room(held->room, more->from_seq);
    if (!messages) co_return std::unexpected(std::move(messages.error()));
    // The cursor only saves work: every message read is reported, whether or not it could be moved.
    Result<void> cursor;
    for (DecryptedMessage& message : *messages) {
      if (auto moved = set_cursor(room, message.seq); !moved && cursor) cursor = std::move(moved);
      emit(ClientEvent{ClientEvent::Message{std::move(message)}});
    }
    co_return cursor;
  }
  if (std::holds_alternative<MalformedRoomFrame>(frame)) co_return std::unexpected(malformed());
  // "caught-up": the room's engine is loaded, nothing more.
  co_return Result<void>();
}

async::Task<Result<void>> ChatClient::handle_record(std::shared_ptr<LockedEngine> room, RecordFrame frame) {
  LoggedRecord record;
  record.seq = frame.seq;
  record.kind = "record";
  record.epoch = frame.epoch;
  record.sender = std::move(frame.sender);
  record.user = std::move(frame.user);
  record.msg_id = std::move(frame.msg_id);
  record.data = std::move(frame.record);
  record.at = std::move(frame.at);
  auto message = co_await open_record(room, std::move(record));
  if (!message) co_return std::unexpected(std::move(message.error()));
  // The cursor only saves work (a reconnect's replay starts after it): a message whose cursor
  // could not be stored is still shown, and the failure reported after it.
  Result<void> moved = set_cursor(message->room, message->seq);
  emit(ClientEvent{ClientEvent::Message{std::move(*message)}});
  co_return moved;
}

async::Task<Result<void>> ChatClient::handle_commit(std::shared_ptr<LockedEngine> room, CommitFrame frame) {
  RoomEngine& engine = room->engine;
  const std::uint64_t epoch = frame.epoch;
  std::vector<std::string> key_records = std::move(frame.key_records);

  if (!engine.in_group()) {
    // Not in the group (yet): the commit's key records may still give this device the room's keys.
    auto commit_bytes = account::b64::decode(frame.commit, "commit");
    if (!commit_bytes) co_return std::unexpected(Error(std::move(commit_bytes.error())));
    if (!frame.sender) co_return std::unexpected(malformed());
    RoomEngine::CommitterInfo committer{std::move(*frame.sender), std::move(*commit_bytes), std::nullopt};
    auto absorbed = co_await engine.absorb_key_records(std::move(key_records), std::move(committer));
    if (!absorbed) co_return std::unexpected(std::move(absorbed.error()));
  } else {
    auto current = engine.epoch();
    if (!current) co_return std::unexpected(std::move(current.error()));
    const std::uint64_t mine = current->value_or(0);
    if (epoch > mine) {
      // This device fell behind: it rejoins from the service's group information.
      [[maybe_unused]] auto rejoined = co_await rejoin(room, true, false);
    } else if (epoch == mine) {
      const std::int64_t at = now();
      auto applied = co_await engine.apply_commit(std::move(frame.commit), std::move(key_records), at);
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

  if (!frame.seq) co_return std::unexpected(malformed());
  // As for a record: the room changed whether or not its cursor could be stored.
  Result<void> moved = set_cursor(engine.room_id(), *frame.seq);
  emit(ClientEvent{ClientEvent::Room{engine.room_id()}});
  co_return moved;
}

async::Task<Result<void>> ChatClient::handle_proposal(std::shared_ptr<LockedEngine> room, ProposalFrame frame) {
  RoomEngine& engine = room->engine;
  auto applied = engine.apply_proposal(frame.proposal);
  if (!applied) co_return std::unexpected(std::move(applied.error()));
  if (!*applied) co_return Result<void>();

  const std::optional<std::uint64_t> delay =
      frame.delay_ms ? std::optional<std::uint64_t>(std::min(*frame.delay_ms, kMaxProposalDelayMs)) : std::nullopt;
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
