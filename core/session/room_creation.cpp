// Making a new room: the service makes the room, this device founds its group with every device
// of every member (this person's other devices too) and sends the first message, which alone
// carries the room's name and history mode. A direct room the two already share is only named.
// The socket carries the group and the message, so making a room waits for it to be open.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "chat/chat_client.h"
#include "chat/json_argument.h"
#include "chat/payload.h"
#include "chat/requests.h"
#include "keys/unicode_text.h"
#include "session/chat_session.h"
#include "session/chat_to_export.h"

namespace corvane::session {
namespace {

struct MemberEntry {
  std::string user;
  std::optional<std::string> role;
};

// The entries of the members argument: each object with a text "userId", its "role" when text.
std::vector<MemberEntry> member_entries(const json::Value& members) {
  std::vector<MemberEntry> entries;
  const json::Value::Array* list = members.as_array();
  if (list == nullptr) return entries;
  for (const json::Value& member : *list) {
    const std::string* user = member.find_text("userId");
    if (user == nullptr) continue;
    const std::string* role = member.find_text("role");
    entries.push_back({*user, role != nullptr ? std::optional<std::string>(*role) : std::nullopt});
  }
  return entries;
}

json::Value room_request(const std::string& kind, const std::vector<MemberEntry>& entries,
                         const std::optional<std::string>& history_mode) {
  json::Value::Array members;
  for (const MemberEntry& entry : entries) {
    json::Value::Object member{{"userId", entry.user}};
    if (entry.role) member.emplace("role", *entry.role);
    members.emplace_back(std::move(member));
  }
  json::Value::Object body{{"members", std::move(members)}, {"type", kind}};
  if (history_mode) body.emplace("historyMode", *history_mode);
  return json::Value(std::move(body));
}

// The body as text, each ill-formed UTF-8 sequence (a maximal subpart) replaced by U+FFFD.
std::string body_text(crypto::ByteView body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());  // NOLINT
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    if (keys::next_code_point(text, at)) {
      out.append(text.substr(start, at - start));
      continue;
    }
    // Skip the lead byte and the continuation bytes that could still have completed it.
    const auto lead = static_cast<unsigned char>(text[start]);
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    at = start + 1;
    for (std::size_t taken = 0; taken < need && at < text.size(); ++taken) {
      const auto next = static_cast<unsigned char>(text[at]);
      if (next < low || next > high) break;
      ++at;
      low = 0x80;
      high = 0xBF;
    }
    out.append("\xEF\xBF\xBD");
  }
  return out;
}

// The new room's id from the service's answer; `existing` is set for a direct room already made.
chat::Result<std::string> created_room(const account::Response& answer, bool& existing) {
  if (answer.status != 201 && answer.status != 200) {
    return std::unexpected(
        chat::state("room creation failed (" + std::to_string(answer.status) + ": " + body_text(answer.body) + ")"));
  }
  auto body = chat::parse_answer<json::Value>(answer.body);
  if (!body) return std::unexpected(std::move(body.error()));
  const std::string* room = body->find_text("roomId");
  // The id goes into request paths and store keys.
  const bool usable = room != nullptr && account::is_path_id(*room);
  if (answer.status == 201) {
    if (!usable) return std::unexpected(chat::state("room creation failed (no id)"));
    return *room;
  }
  const json::Value* flag = body->find("existing");
  if (flag == nullptr || flag->as_bool() == nullptr || !*flag->as_bool() || !usable) {
    return std::unexpected(chat::state("room creation failed (unexpected answer)"));
  }
  existing = true;
  return *room;
}

// The caller's mode, else the one the room list names for the room, else "full".
async::Task<std::string> history_mode_for(std::shared_ptr<chat::ChatClient> client, std::string room,
                                          std::optional<std::string> given) {
  if (given) co_return std::move(*given);
  auto rooms = co_await client->list_rooms();
  if (rooms) {
    for (const chat::RoomSummary& summary : *rooms) {
      if (summary.room_id == room && !summary.history_mode.empty()) co_return summary.history_mode;
    }
  }
  co_return std::string("full");
}

// Founds the group under the room's lock: every device of every person, then the first commit.
async::Task<chat::Result<void>> found_room(std::shared_ptr<chat::ChatClient> client, std::string room, std::string mode,
                                           std::vector<std::string> people) {
  auto held = co_await client->lock_room(room);
  if (!held) co_return std::unexpected(std::move(held.error()));
  if (auto set = held->engine().set_history_mode(mode, true); !set) co_return std::unexpected(std::move(set.error()));
  std::vector<crypto::Bytes> adds;
  for (const std::string& user : people) {
    std::vector<crypto::Bytes> claimed = co_await client->claim_key_packages(room, user);
    for (crypto::Bytes& package : claimed) adds.push_back(std::move(package));
  }
  chat::MemberKeys keys = co_await client->peers().member_keys(room);
  const std::int64_t now = client->now();
  auto prepared = co_await held->engine().start_group(std::nullopt, std::move(adds), std::move(keys), now, client->made_suite());
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto submitted = co_await client->submit_commit(held->room, std::move(*prepared));
  if (!submitted) co_return std::unexpected(std::move(submitted.error()));
  co_return chat::Result<void>();
}

// The room's first message with the name and mode given passes the payload check. A mode left to
// the service is not known yet: "full" stands in for it.
bool first_message_passes(const std::optional<std::string>& name, const std::optional<std::string>& history_mode) {
  json::Value::Object state{{"historyMode", history_mode.value_or("full")}, {"kind", "room-state"}};
  if (name) state.emplace("name", *name);
  return chat::payload::parse(json::Value(std::move(state))).has_value();
}

async::Task<chat::Result<std::string>> create(std::shared_ptr<chat::ChatClient> client, std::string kind,
                                              std::string members_json, std::optional<std::string> history_mode,
                                              std::optional<std::string> name) {
  auto members = chat::parse(members_json, "members");
  if (!members) co_return std::unexpected(std::move(members.error()));
  // The first message is checked as sending will check it, before the service makes a room that
  // would be left without it: a name or history mode it refuses fails here, with sending's refusal.
  if (!first_message_passes(name, history_mode)) co_return std::unexpected(chat::Error::refused("invalid message"));
  const std::vector<MemberEntry> entries = member_entries(*members);
  // The group's first commit and the first message go over the socket. A room asked for while the
  // socket is still opening (just after signing in, or while it reconnects) waits for it; one that
  // does not come within the wait fails before the service makes a room that would lack both.
  if (!co_await client->wait_connected(chat::ChatClient::kConnectionWaitMs)) {
    co_return std::unexpected(chat::Error::lost(chat::LostConnection::NotConnected));
  }
  json::Value request = room_request(kind, entries, history_mode);
  auto answer = co_await client->send_json("POST", "/rooms", std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  bool existing = false;
  auto room = created_room(*answer, existing);
  if (!room || existing) co_return room;

  std::string mode = co_await history_mode_for(client, *room, std::move(history_mode));
  std::vector<std::string> people{client->user_id()};
  for (const MemberEntry& entry : entries) people.push_back(entry.user);
  std::sort(people.begin(), people.end());
  people.erase(std::unique(people.begin(), people.end()), people.end());
  auto founded = co_await found_room(client, *room, mode, std::move(people));
  if (!founded) co_return std::unexpected(std::move(founded.error()));

  json::Value::Object state{{"historyMode", std::move(mode)}, {"kind", "room-state"}};
  if (name) state.emplace("name", std::move(*name));
  json::Value payload(std::move(state));
  auto sent = co_await client->send_message(*room, std::move(payload));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return std::move(*room);
}

}  // namespace

async::Task<std::expected<std::string, ffi_types::NativeError>> ChatSession::create_room(
    std::shared_ptr<ChatSession> self, std::string kind, std::string members_json,
    std::optional<std::string> history_mode, std::optional<std::string> name) {
  auto room = co_await create(self->client_, std::move(kind), std::move(members_json), std::move(history_mode),
                              std::move(name));
  if (!room) co_return std::unexpected(native_error(room.error()));
  co_return std::move(*room);
}

}  // namespace corvane::session
