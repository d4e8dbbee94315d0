// What the client does when the application's socket opens: it shows the device links waiting for
// an answer, reads the room list and says "hello" with the point from which each room's frames
// are wanted.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "chat/chat_client.h"
#include "chat/room_list_json.h"
#include "chat/store_access.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

constexpr std::uint64_t kHelloProtocol = 2;
// Account keys refreshed less than five minutes before are not refreshed again on a reconnect.
constexpr std::int64_t kAccountRefreshAgeMs = 300'000;

// The rooms this device read before, each from the furthest point it read without a gap: where
// their frames took it (their cursors) or what their history caches hold (their "upto" marks); a
// mark that does not read counts as 0. Named in the "hello" when the room list cannot be read, so
// that what was written in them while the socket was down (a message sent as it opened) comes with
// the socket rather than once the list can be read.
json::Value::Object rooms_read_before(account::Store& store) {
  std::map<std::string, std::uint64_t> furthest;
  const auto note = [&store, &furthest](std::string_view prefix, std::string_view suffix) {
    for (const std::string& key : stored::list(store, prefix)) {
      std::string_view room(key);
      if (room.size() <= prefix.size() + suffix.size() || !room.starts_with(prefix) || !room.ends_with(suffix)) {
        continue;
      }
      room.remove_prefix(prefix.size());
      room.remove_suffix(suffix.size());
      // An id that may not go into a store key or a request names nothing.
      std::string id(room);
      if (!account::is_path_id(id)) continue;
      std::uint64_t& at = furthest[std::move(id)];
      at = std::max(at, stored::read_number(store, key).value_or(0));
    }
  };
  note("room:", ":cursor");
  note("cache:", ":upto");
  json::Value::Object cursors;
  for (const auto& [room, at] : furthest) cursors.insert_or_assign(room, at);
  return cursors;
}

}  // namespace

async::Task<void> ChatClient::show_link_requests() {
  auto answer = co_await get("/link-sessions");
  if (!answer || !answer->ok()) co_return;
  auto body = json::parse_json_value(answer->body);
  if (!body) co_return;
  const json::Value* requests = body->find("requests");
  const json::Value::Array* items = requests ? requests->as_array() : nullptr;
  if (!items) co_return;
  for (const json::Value& item : *items) {
    const json::Value* type = item.find("type");
    const std::string* text = type ? type->as_text() : nullptr;
    if (text && *text == "link-request") emit(ClientEvent{ClientEvent::Frame{item}});
  }
}

async::Task<json::Value::Object> ChatClient::hello_cursors(std::vector<RoomSummary> rooms, bool records) {
  json::Value::Object cursors;
  for (const RoomSummary& listed : rooms) {
    if (records) {
      // An id that may not go into a store key reads as no cursor.
      std::uint64_t cursor = 0;
      if (account::is_path_id(listed.room_id)) {
        cursor = stored::read_number(*store_, "room:" + listed.room_id + ":cursor").value_or(0);
      }
      cursors.insert_or_assign(listed.room_id, cursor);
      continue;
    }
    bool needs_attention = true;
    if (auto held = co_await lock_room(listed.room_id)) {
      auto epoch = held->engine().epoch();
      const bool behind = !epoch || !*epoch || **epoch < listed.epoch;
      needs_attention = behind || listed.proposals != std::optional<std::uint64_t>(0);
    }
    if (needs_attention) cursors.insert_or_assign(listed.room_id, listed.last_seq);
  }
  co_return cursors;
}

async::Task<Result<std::optional<std::string>>> ChatClient::on_open(std::shared_ptr<Socket> socket, bool records) {
  attach_socket(std::move(socket));
  emit(ClientEvent{ClientEvent::Status{true}});
  co_await show_link_requests();

  auto rooms = co_await list_rooms();
  json::Value::Object cursors;
  if (rooms) {
    cursors = co_await hello_cursors(*rooms, records);
  } else {
    cursors = rooms_read_before(*store_);
  }
  // Frames dropped with the last socket come again from where each room's dropped frames began.
  const RoomQueues::ReplayPoints replay = queues_.take_replay_points();
  for (const auto& [room_id, point] : replay) {
    std::optional<std::uint64_t> after = point;
    if (!after && account::is_path_id(room_id)) {
      after = stored::read_number(*store_, "room:" + room_id + ":cursor");
    }
    if (after) cursors.insert_or_assign(room_id, *after);
  }

  json::Value::Object hello;
  hello.emplace("type", "hello");
  hello.emplace("protocol", kHelloProtocol);
  hello.emplace("cursors", std::move(cursors));
  json::Value frame(std::move(hello));
  auto answer = co_await socket_request(std::move(frame));
  if (!answer) {
    queues_.put_back(replay);
    co_return std::unexpected(std::move(answer.error()));
  }

  co_await refresh_account(kAccountRefreshAgeMs);
  static_cast<void>(co_await flush_outbox());

  if (!rooms) co_return std::optional<std::string>();
  co_return std::optional<std::string>(room_summaries_json(*rooms));
}

}  // namespace corvane::chat
