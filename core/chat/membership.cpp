// The first membership check of a room in a chat session: found the room's group when the service
// has none and this device may, otherwise join from a Welcome, wait a little for a pending add, or
// rejoin by external commit. And the join from a Welcome the service kept, before a room's log is
// processed without a group.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_client.h"
#include "chat/clock_math.h"
#include "chat/frames.h"
#include "chat/requests.h"
#include "chat/store_access.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

// A device the service says is about to be added waits this long, from the first such answer,
// before it joins by external commit; it looks again after kRecheckAfter.
constexpr std::int64_t kAwaitAddFor = 20'000;
constexpr std::uint64_t kRecheckAfter = 21'000;

std::string awaiting_add_key(std::string_view room) {
  std::string key = "room:";
  key += room;
  key += ":awaiting-add";
  return key;
}

bool is_true(const json::Value* value) { return value && value->as_bool() && *value->as_bool(); }

}  // namespace

bool ChatClient::caught(std::string_view room) const { return membership_.caught(room); }

std::optional<std::string> founder_of(const std::optional<json::Value>& answer) {
  if (!answer) return std::nullopt;
  const json::Value* founder = answer->find("founder");
  if (!founder || !founder->as_text()) return std::nullopt;
  return *founder->as_text();
}

async::Task<void> ChatClient::ensure_joined(std::shared_ptr<LockedEngine> room, bool commit_failed) {
  // Unmarked, so that the next catch-up tries again once the socket is up.
  if (!connected()) co_return;
  // A device not linked yet (it holds no membership key) joins no group either: it could read
  // nothing there, and the room's people would be told of a device that isn't linked to its
  // owner's account. The first catch-up after its link joins.
  if (auto held = account_->membership(); !held || !*held) co_return;
  const std::string room_id = room->engine.room_id();
  membership_.mark_caught(room_id);
  if (auto founded = co_await found_group(room); founded && *founded) {
    emit(ClientEvent{ClientEvent::Room{room_id}});
    co_return;
  }
  if (auto joined = co_await join_group(room, commit_failed); joined && *joined) {
    emit(ClientEvent{ClientEvent::Room{room_id}});
  }
}

async::Task<Result<bool>> ChatClient::found_group(std::shared_ptr<LockedEngine> room) {
  RoomEngine& engine = room->engine;
  if (engine.in_group()) co_return false;
  const std::string room_id = engine.room_id();
  auto info = co_await get("/rooms/" + room_id + "/group-info");
  if (!info) co_return std::unexpected(std::move(info.error()));
  if (info->status != 404) co_return false;
  std::optional<json::Value> body;
  if (auto read = json::parse_json_value(info->body)) body = std::move(*read);
  if (founder_of(body) != "member") co_return false;

  auto rooms = co_await list_rooms();
  if (!rooms) co_return false;
  std::optional<std::string> mode;
  for (const RoomSummary& summary : *rooms) {
    if (summary.room_id == room_id) {
      mode = summary.history_mode;
      break;
    }
  }
  if (!mode) co_return false;
  if (auto set = engine.set_history_mode(*mode, true); !set) co_return std::unexpected(std::move(set.error()));

  auto members = co_await peers_->fetch_members(room_id);
  if (!members) co_return std::unexpected(std::move(members.error()));
  // One key package per device: this person's own other devices are claimed once, after the
  // others, even when the member list names this person (two packages of one device would share
  // a signature key, and the group could not be made).
  const std::string me = device_->me().user;
  std::vector<crypto::Bytes> adds;
  for (const std::string& user : *members) {
    if (user == me) continue;
    std::vector<crypto::Bytes> claimed = co_await claim_key_packages(room_id, user);
    for (crypto::Bytes& package : claimed) adds.push_back(std::move(package));
  }
  std::vector<crypto::Bytes> own = co_await claim_key_packages(room_id, me);
  for (crypto::Bytes& package : own) adds.push_back(std::move(package));

  MemberKeys member_keys = co_await peers_->member_keys(room_id);
  const std::int64_t at = now();
  auto prepared = co_await engine.start_group(std::nullopt, std::move(adds), std::move(member_keys), at, made_suite());
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  if (auto submitted = co_await submit_commit(room, std::move(*prepared)); !submitted) co_return false;
  membership_.note_founded(room_id, *mode);
  co_return true;
}

async::Task<Result<bool>> ChatClient::join_kept_welcome(std::shared_ptr<LockedEngine> room) {
  RoomEngine& engine = room->engine;
  const std::string room_id = engine.room_id();
  if (engine.in_group() || !connected() || membership_.caught(room_id) || !membership_.first_welcome_look(room_id)) {
    co_return false;
  }
  auto answer = co_await get("/rooms/" + room_id + "/welcome?device=" + device_->me().id);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->ok()) co_return false;
  auto body = parse_answer<json::Value>(answer->body);
  if (!body) co_return std::unexpected(std::move(body.error()));
  const json::Value* welcome = body->find("welcome");
  if (!welcome || welcome->is_null()) co_return false;
  co_return co_await join_welcome(room, welcome_of(*welcome));
}

async::Task<Result<bool>> ChatClient::join_group(std::shared_ptr<LockedEngine> room, bool commit_failed) {
  RoomEngine& engine = room->engine;
  if (engine.in_group()) co_return co_await rejoin(room, commit_failed, false);
  const std::string room_id = engine.room_id();
  auto answer = co_await get("/rooms/" + room_id + "/welcome?device=" + device_->me().id);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->ok()) co_return co_await rejoin(room, commit_failed, false);
  auto body = parse_answer<json::Value>(answer->body);
  if (!body) co_return std::unexpected(std::move(body.error()));

  if (const json::Value* welcome = body->find("welcome"); welcome && !welcome->is_null()) {
    auto joined = co_await join_welcome(room, welcome_of(*welcome));
    if (!joined) co_return std::unexpected(std::move(joined.error()));
    if (*joined) co_return true;
  }

  // Another member is about to add this device: wait for it, counted from the first such answer.
  const std::int64_t at = now();
  const std::string key = awaiting_add_key(room_id);
  const std::int64_t since = stored::read_json<std::int64_t>(*store_, key).value_or(at);
  if (is_true(body->find("awaitingAdd")) && saturating_sub(at, since) < kAwaitAddFor) {
    if (auto kept = stored::write_json(*store_, key, since); !kept) {
      co_return std::unexpected(std::move(kept.error()));
    }
    emit(ClientEvent{ClientEvent::Recheck{room_id, kRecheckAfter}});
    co_return false;
  }
  (void)stored::remove(*store_, key);
  co_return co_await rejoin(room, commit_failed, false);
}

}  // namespace corvane::chat
