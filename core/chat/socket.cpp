// The client's side of the socket protocol: incoming frames, requests and their answers, frames
// sent without an answer, and the socket's coming and going.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chat/chat_client.h"
#include "chat/frames.h"

namespace corvane::chat {
namespace {

// Merges several lambdas into one callable: the using-declaration puts each operator() into a
// single overload set, so std::visit picks the handler by the frame's type. A frame type that no
// handler accepts fails to compile.
template <class... Handlers>
struct ReceivedFrameHandlers : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
ReceivedFrameHandlers(Handlers...) -> ReceivedFrameHandlers<Handlers...>;

}  // namespace

// True only when the frame left something behind for later: a room frame queued or an account
// refresh flagged. False covers the rest, whether the frame was refused, answered, emitted or
// dropped.
bool ChatClient::receive(std::string_view text) {
  if (requests_.closed()) return false;
  std::optional<Frame> frame = parse_frame(text);
  if (!frame) return false;
  ReceivedFrameHandlers handlers{
      [this](AckFrame& ack) {
        // No request may be waiting under this id, for example after its time-out; such an ack is
        // dropped without an event.
        if (ack.id) static_cast<void>(requests_.answer(*ack.id, Result<json::Value>(std::move(ack.frame))));
        return false;
      },
      [this](ErrorFrame& error) {
        // A refusal goes to the request waiting under its id. Without an id, or when no request
        // waits under it (frames sent by send_frame() register none), the error becomes an event
        // instead. The text is a separate member, so moving the refusal first leaves it intact.
        if (!error.id || !requests_.answer(*error.id, std::unexpected(std::move(error.refusal)))) {
          emit(ClientEvent{ClientEvent::Error{std::move(error.text)}});
        }
        return false;
      },
      [this](TypingFrame& typing) {
        emit(ClientEvent{ClientEvent::Typing{std::move(typing.room), std::move(typing.user)}});
        return false;
      },
      [this](DevicesFrame&) {
        account_refresh_wanted_.store(true);
        return true;
      },
      [this, &text](ForRoomFrame& for_room) {
        // What the frame counts against the queues' bound is the text it came as.
        switch (queues_.push(for_room.room, std::move(for_room.frame), text.size())) {
          case RoomQueues::Pushed::Queued: return true;
          case RoomQueues::Pushed::Overflowed: drop_socket_for_replay(); return false;
          case RoomQueues::Pushed::Ignored: return false;
        }
        return false;
      },
      [this](ApplicationFrame& passed) {
        emit(ClientEvent{ClientEvent::Frame{std::move(passed.frame)}});
        return false;
      },
      [](UnusableFrame&) { return false; },
      [](UnknownFrame&) { return false; },
  };
  // The frame is visited as an lvalue, so the handlers can bind non-const references and move its
  // parts out.
  return std::visit(handlers, *frame);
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

// Needs no connected() check: without a socket the frame is dropped, and the caller is not told.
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

// detach() is true once per socket held, so a repeated call emits no second Status event.
void ChatClient::on_close() {
  if (requests_.detach()) emit(ClientEvent{ClientEvent::Status{false}});
}

// Listeners get Status false before Reconnect. When no socket was held, Reconnect is emitted
// alone.
void ChatClient::drop_socket_for_replay() {
  on_close();
  emit(ClientEvent{ClientEvent::Reconnect{}});
}

void ChatClient::close() { requests_.close(); }

std::vector<RoomFrame> ChatClient::queued(std::string_view room) const { return queues_.frames(room); }

// Reads and clears in one step, so a devices frame that arrives meanwhile is either reported now
// or kept for the next call. Several frames before one call count as one.
bool ChatClient::take_account_refresh_wanted() noexcept { return account_refresh_wanted_.exchange(false); }

Result<std::string> frame_str(const json::Value& frame, std::string_view key) {
  if (const std::string* text = frame.find_text(key)) return *text;
  return std::unexpected(state("malformed frame"));
}

}  // namespace corvane::chat
