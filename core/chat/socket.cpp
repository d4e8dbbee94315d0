// The client's side of the socket protocol: incoming frames, requests and their answers, frames
// sent without an answer, and the socket's coming and going.
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_client.h"
#include "chat/payload.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::chat {
namespace {

// The refusal an "error" answer makes: "code:{code} {message}" without trailing whitespace.
Error refusal(const json::Value& frame) {
  const std::string* code = frame.find_text("code");
  const std::string* message = frame.find_text("message");
  std::string text = "code:" + (code ? *code : std::string("internal")) + " " + (message ? *message : std::string());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return Error::refused(std::move(text));
}

// The text of an "error" frame nobody waits for.
std::string unanswered_error_text(const json::Value& frame) {
  if (const json::Value* message = frame.find("message")) {
    return message->as_text() ? *message->as_text() : "error";
  }
  if (const std::string* code = frame.find_text("code")) return *code;
  return "error";
}

bool queued_for_room(std::string_view type) {
  return type == "record" || type == "commit" || type == "welcome" || type == "proposal" || type == "caught-up" ||
         type == "fetch-more";
}

bool passed_to_application(std::string_view type) {
  return type == "read" || type == "presence" || type == "presence-list" || type == "link-request" ||
         type == "link-result" || type == "security-alert" || type == "recovery-request";
}

}  // namespace

bool ChatClient::receive(std::string_view text) {
  if (requests_.closed()) return false;
  auto parsed = json::parse_json_value(text);
  if (!parsed || !parsed->as_object()) return false;
  json::Value frame = std::move(*parsed);
  const std::string* type_member = frame.find_text("type");
  if (!type_member) return false;
  const std::string type = *type_member;

  if (type == "ack" || type == "error") {
    const std::string* id = frame.find_text("id");
    const std::string request_id = id ? *id : std::string();
    if (type == "error") {
      if (!id || !requests_.answer(request_id, std::unexpected(refusal(frame)))) {
        emit(ClientEvent{ClientEvent::Error{unanswered_error_text(frame)}});
      }
    } else if (id) {
      static_cast<void>(requests_.answer(request_id, Result<json::Value>(std::move(frame))));
    }
    return false;
  }
  if (type == "typing") {
    const std::string* room = frame.find_text("room");
    const std::string* user = frame.find_text("user");
    if (room && user) emit(ClientEvent{ClientEvent::Typing{*room, *user}});
    return false;
  }
  if (type == "devices") {
    account_refresh_wanted_.store(true);
    return true;
  }
  if (queued_for_room(type)) {
    const std::string* room = frame.find_text("room");
    if (!room || !payload::valid_id(*room)) return false;
    const std::string room_id = *room;
    switch (queues_.push(room_id, std::move(frame), text.size())) {
      case RoomQueues::Pushed::Queued: return true;
      case RoomQueues::Pushed::Overflowed: drop_socket_for_replay(); return false;
      case RoomQueues::Pushed::Ignored: return false;
    }
    return false;
  }
  if (passed_to_application(type)) emit(ClientEvent{ClientEvent::Frame{std::move(frame)}});
  return false;
}

async::Task<Result<json::Value>> ChatClient::socket_request(json::Value frame) {
  return requests_.request(std::move(frame));
}

std::string ChatClient::send_frame(json::Value frame) { return requests_.send(std::move(frame)); }

bool ChatClient::set_status(std::string status) {
  if (!connected()) return false;
  json::Value::Object frame;
  frame.emplace("type", "status");
  frame.emplace("status", std::move(status));
  send_frame(json::Value(std::move(frame)));
  return true;
}

void ChatClient::typing(std::string room) {
  json::Value::Object frame;
  frame.emplace("type", "typing");
  frame.emplace("room", std::move(room));
  send_frame(json::Value(std::move(frame)));
}

void ChatClient::mark_read(std::string room, std::uint64_t seq) {
  if (!connected()) return;
  json::Value::Object frame;
  frame.emplace("type", "read");
  frame.emplace("room", std::move(room));
  frame.emplace("seq", seq);
  send_frame(json::Value(std::move(frame)));
}

bool ChatClient::connected() const { return requests_.connected(); }

void ChatClient::attach_socket(std::shared_ptr<Socket> socket) {
  requests_.attach(std::move(socket));
  queues_.resume();
}

void ChatClient::on_close() {
  if (requests_.detach()) emit(ClientEvent{ClientEvent::Status{false}});
}

void ChatClient::drop_socket_for_replay() {
  on_close();
  emit(ClientEvent{ClientEvent::Reconnect{}});
}

void ChatClient::close() { requests_.close(); }

std::vector<json::Value> ChatClient::queued(std::string_view room) const { return queues_.frames(room); }

bool ChatClient::take_account_refresh_wanted() noexcept { return account_refresh_wanted_.exchange(false); }

Result<std::string> frame_str(const json::Value& frame, std::string_view key) {
  if (const std::string* text = frame.find_text(key)) return *text;
  return std::unexpected(state("malformed frame"));
}

}  // namespace corvane::chat
