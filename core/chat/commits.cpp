// This device's own commits: made from the room's pending changes, posted over the socket, and
// adopted or dropped by the service's answer. Nothing of a new epoch is saved before that answer.
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_client.h"
#include "chat/clock_math.h"
#include "chat/requests.h"

namespace corvane::chat {
namespace {

constexpr std::uint64_t kConnectionPollMs = 500;
// How many times a commit is posted when it finds no socket (each time after the connection wait).
constexpr int kUnsentAttempts = 3;
// The connection wait also ends after this many polls, so that a host clock that stands still or
// goes back cannot hold it, and the room's lock, for ever.
constexpr int kMaxConnectionPolls = 60;

// Whether a group-information answer is a success naming `group_info` as the group's.
bool shows_group_info(const account::Response& answer, const std::string& group_info) {
  if (!answer.ok()) return false;
  auto body = parse_answer<json::Value>(answer.body);
  if (!body) return false;
  const json::Value* posted = body->find("groupInfo");
  if (posted == nullptr) return false;
  const std::string* text = posted->as_text();
  return text != nullptr && *text == group_info;
}

}  // namespace

std::vector<room::Member> members_of(const MemberKeys& keys) {
  std::vector<room::Member> members;
  members.reserve(keys.size());
  for (const auto& [user, key] : keys) members.push_back({user, key.version, key.public_key});
  return members;
}

json::Value commit_frame(const std::string& room, const PreparedCommit& prepared) {
  json::Value::Object frame;
  frame.emplace("type", "commit");
  frame.emplace("room", room);
  frame.emplace("epoch", prepared.epoch);
  frame.emplace("body", prepared.body());
  return json::Value(std::move(frame));
}

async::Task<bool> ChatClient::wait_connected(std::int64_t limit_ms) {
  const std::int64_t deadline = saturating_add(now(), limit_ms);
  for (int polls = 0;; ++polls) {
    if (connected()) co_return true;
    if (requests_.closed() || now() > deadline || polls >= kMaxConnectionPolls) co_return false;
    co_await transport_->sleep(kConnectionPollMs);
  }
}

async::Task<Result<PreparedCommit>> ChatClient::prepare_commit(std::shared_ptr<LockedEngine> room,
                                                               std::vector<mls::LeafIndex> remove_leaves, bool rotate,
                                                               MemberKeys member_keys, std::int64_t at) {
  RoomEngine& engine = room->engine;
  if (!engine.in_group()) co_return std::unexpected(state("not in this room"));
  auto epoch = engine.epoch();
  if (!epoch) co_return std::unexpected(std::move(epoch.error()));
  auto kept_out = co_await engine.keep_out({}, at);
  if (!kept_out) co_return std::unexpected(std::move(kept_out.error()));
  room::CommitRequest request;
  request.remove_leaves = std::move(remove_leaves);
  request.rotate = rotate;
  request.now = at;
  request.keep_out = std::move(*kept_out);
  const std::vector<room::Member> members = members_of(member_keys);
  auto output = engine.core().commit(request, members);
  if (!output) co_return std::unexpected(Error(std::move(output.error())));
  co_return RoomEngine::prepared(*output, epoch->value_or(0), std::nullopt, false);
}

async::Task<Result<bool>> ChatClient::commit_room(std::shared_ptr<LockedEngine> room,
                                                  std::vector<mls::LeafIndex> remove_leaves, bool rotate) {
  if (auto synced = sync_mode(room->engine); !synced) co_return std::unexpected(std::move(synced.error()));
  MemberKeys member_keys = co_await peers_->member_keys(room->engine.room_id());
  const std::int64_t at = now();
  auto prepared = co_await prepare_commit(room, std::move(remove_leaves), rotate, std::move(member_keys), at);
  if (!prepared) {
    if (prepared.error().message().find("nothing to commit") != std::string::npos) co_return false;
    co_return std::unexpected(std::move(prepared.error()));
  }
  const std::vector<DeviceChange> changes = prepared->changes;
  auto submitted = co_await submit_commit(room, std::move(*prepared));
  if (!submitted) co_return false;
  if (!changes.empty()) emit(ClientEvent{ClientEvent::RoomDevices{room->engine.room_id(), changes, now()}});
  co_return true;
}

async::Task<Result<void>> ChatClient::submit_commit(std::shared_ptr<LockedEngine> room, PreparedCommit prepared) {
  RoomEngine& engine = room->engine;
  for (int attempt = 1;; ++attempt) {
    auto answer = co_await socket_request(commit_frame(engine.room_id(), prepared));
    if (answer) co_return engine.adopt(prepared, now());

    Error failure = std::move(answer.error());
    // Without a socket nothing left this device: the staged commit is still the one to post, so a
    // socket that was still opening (or reopening) delays the commit instead of failing it.
    const bool unsent = failure.lost_connection() == LostConnection::NotConnected;
    if (lost_connection(failure) && co_await wait_connected(kConnectionWaitMs)) {
      if (unsent && attempt < kUnsentAttempts) continue;
      // The service may have taken the commit before the connection broke: its group information
      // then is the one posted.
      auto info = co_await get("/rooms/" + engine.room_id() + "/group-info");
      if (info && shows_group_info(*info, prepared.group_info_text())) co_return engine.adopt(prepared, now());
    }
    if (auto refused = engine.refuse(prepared); !refused) co_return std::unexpected(std::move(refused.error()));
    if (auto reloaded = engine.reload(); !reloaded) co_return std::unexpected(std::move(reloaded.error()));
    co_return std::unexpected(std::move(failure));
  }
}

}  // namespace corvane::chat
