// The client's side of the socket protocol: incoming frames, requests and their answers, frames
// sent without an answer, and the socket's coming and going.
#include <string>
#include <utility>
#include <vector>

#include "async/select.h"
#include "chat/chat_client.h"
#include "chat/payload.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::chat {
namespace {

// How long a request waits for its answer, on the transport's sleep rather than its clock.
constexpr std::uint64_t kAnswerTimeoutMs = 20'000;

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
  if (closed_.load()) return false;
  auto parsed = json::parse_json_value(text);
  if (!parsed || !parsed->as_object()) return false;
  json::Value frame = std::move(*parsed);
  const std::string* type_member = frame.find_text("type");
  if (!type_member) return false;
  const std::string type = *type_member;

  if (type == "ack" || type == "error") {
    std::optional<PendingAnswer> waiter;
    if (const std::string* id = frame.find_text("id")) {
      const std::lock_guard lock(pending_.mutex);
      if (auto found = pending_.value.find(*id); found != pending_.value.end()) {
        waiter.emplace(std::move(found->second));
        pending_.value.erase(found);
      }
    }
    if (waiter) {
      if (type == "ack") {
        waiter->send(Result<json::Value>(std::move(frame)));
      } else {
        waiter->send(std::unexpected(refusal(frame)));
      }
    } else if (type == "error") {
      emit(ClientEvent{ClientEvent::Error{unanswered_error_text(frame)}});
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

std::string ChatClient::next_request_id() { return "c" + std::to_string(next_request_.fetch_add(1)); }

std::shared_ptr<Socket> ChatClient::current_socket() const {
  const std::lock_guard lock(socket_.mutex);
  return socket_.value;
}

async::Task<Result<json::Value>> ChatClient::socket_request(json::Value frame) {
  json::Value::Object* object = frame.as_object();
  if (!object) co_return std::unexpected(state("malformed frame"));
  std::shared_ptr<Socket> socket = current_socket();
  if (!socket) co_return std::unexpected(state(std::string(kNotConnected)));

  const std::string id = next_request_id();
  object->insert_or_assign("id", json::Value(id));
  async::OneShot<Result<json::Value>> channel = async::make_oneshot<Result<json::Value>>();
  if (before_pending_for_testing_) before_pending_for_testing_();
  {
    // Registered before the frame leaves, so an answer that comes at once finds it.
    const std::lock_guard lock(pending_.mutex);
    pending_.value.insert_or_assign(id, std::move(channel.sender));
  }
  // A close that came after the socket was taken and before the entry existed did not see it; the
  // request fails now rather than waiting for its time-out.
  if (current_socket() != socket) {
    {
      const std::lock_guard lock(pending_.mutex);
      pending_.value.erase(id);
    }
    co_return std::unexpected(state(std::string(closed_.load() ? kClosed : kDisconnected)));
  }
  socket->send(json::to_json(frame));
  socket.reset();

  auto race = async::select(std::move(channel.receiver), shared_->transport->sleep(kAnswerTimeoutMs));
  auto outcome = co_await std::move(race);
  if (outcome.index() == 0) {
    auto answer = std::move(std::get<0>(outcome));
    // The sender went away unanswered: the socket closed or was shut down.
    if (!answer) co_return std::unexpected(state(std::string(kDisconnected)));
    co_return std::move(*answer);
  }
  {
    const std::lock_guard lock(pending_.mutex);
    pending_.value.erase(id);
  }
  co_return std::unexpected(state(std::string(kTimedOut)));
}

std::string ChatClient::send_frame(json::Value frame) {
  std::string id = next_request_id();
  json::Value::Object* object = frame.as_object();
  if (!object) return id;
  object->insert_or_assign("id", json::Value(id));
  const std::lock_guard lock(socket_.mutex);
  if (socket_.value) socket_.value->send(json::to_json(frame));
  return id;
}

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

bool ChatClient::connected() const { return current_socket() != nullptr && !closed_.load(); }

void ChatClient::attach_socket(std::shared_ptr<Socket> socket) {
  closed_.store(false);
  queues_.resume();
  const std::lock_guard lock(socket_.mutex);
  socket_.value = std::move(socket);
}

void ChatClient::fail_pending(const Error& error) {
  std::map<std::string, PendingAnswer, std::less<>> waiting;
  {
    const std::lock_guard lock(pending_.mutex);
    waiting.swap(pending_.value);
  }
  for (auto& [id, sender] : waiting) sender.send(std::unexpected(error));
}

void ChatClient::on_close() {
  std::shared_ptr<Socket> socket;
  {
    const std::lock_guard lock(socket_.mutex);
    socket = std::exchange(socket_.value, nullptr);
  }
  if (!socket) return;
  socket.reset();
  fail_pending(state(std::string(kDisconnected)));
  emit(ClientEvent{ClientEvent::Status{false}});
}

void ChatClient::drop_socket_for_replay() {
  on_close();
  emit(ClientEvent{ClientEvent::Reconnect{}});
}

void ChatClient::close() {
  closed_.store(true);
  std::shared_ptr<Socket> socket;
  {
    const std::lock_guard lock(socket_.mutex);
    socket = std::exchange(socket_.value, nullptr);
  }
  socket.reset();
  fail_pending(state(std::string(kClosed)));
}

std::vector<json::Value> ChatClient::queued(std::string_view room) const { return queues_.frames(room); }

bool ChatClient::take_account_refresh_wanted() noexcept { return account_refresh_wanted_.exchange(false); }

Result<std::string> frame_str(const json::Value& frame, std::string_view key) {
  if (const std::string* text = frame.find_text(key)) return *text;
  return std::unexpected(state("malformed frame"));
}

}  // namespace corvane::chat
