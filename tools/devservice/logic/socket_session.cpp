/*
 * Runs the socket side of ChatService with no transport of its own: a caller opens a connection
 * with a signed query, feeds in frames as text and collects the outgoing ones. The id from connect
 * is the handle for the later calls, and the connection's entry lasts until drop, while
 * close_connection only marks it closed. State is read and changed under mutex_, and callbacks
 * gathered in a Deferred list run after the mutex is released. One-shot refusals and holds, set
 * beforehand, change how receive answers the next frame of a given type.
 */
#include <algorithm>
#include <mutex>
#include <utility>

#include "account/link_ids.h"
#include "crypto/ed25519.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/proofs.h"
#include "devservice/logic/service_state.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::devservice {
namespace {

// A null id or an empty message leaves its key out of the frame, so a client can get an error that
// carries only a code and a type.
std::string error_frame(const std::string* id, std::string code, std::optional<std::string> message) {
  json::Value::Object frame{{"code", std::move(code)}, {"type", "error"}};
  if (id != nullptr) frame.emplace("id", *id);
  if (message) frame.emplace("message", std::move(*message));
  return json::json_text(frame);
}

// Frames the client sends without waiting for an answer.
bool unanswered(std::string_view type) { return type == "status" || type == "typing" || type == "read"; }

// Callers release mutex_ before this, so a callback may call back into the service without
// blocking on a lock its own thread holds.
void run(Deferred& deferred) {
  for (auto& call : deferred) call();
}

// A "read" frame: the user's mark for a room they are a member of moves forward only, and their
// other connected devices hear of it. Anything else about the frame is ignored, as the client
// expects no answer.
void note_read_mark(ServiceState& state, ConnectionId from, const json::Value& frame, Deferred& deferred) {
  const std::string* room = frame.find_text("room");
  const json::Value* seq_value = frame.find("seq");
  const std::uint64_t* seq = seq_value != nullptr ? seq_value->as_unsigned() : nullptr;
  const auto sender = state.connections.find(from);
  // A missing room, or a seq that is not an unsigned number, ends the work here, before any state
  // is touched.
  if (room == nullptr || seq == nullptr || sender == state.connections.end()) return;
  const auto device = state.devices.find(sender->second.device);
  if (device == state.devices.end()) return;
  const std::string user = device->second.user;
  const auto found = state.rooms.find(*room);
  if (found == state.rooms.end() || !found->second.has_member(user)) return;
  // Indexing creates a mark of 0 on first use, which is why membership is checked first: a
  // stranger's frame leaves no entry behind. With the mark at 5, a seq of 7 moves it to 7 and is
  // relayed; a later 6 or a repeated 7 changes nothing and is not relayed. A seq of 0 never counts
  // as progress.
  std::uint64_t& mark = state.read_marks[user][*room];
  if (*seq <= mark) return;
  mark = *seq;
  const std::string relayed = json::json_text(json::Value::Object{{"room", *room}, {"seq", *seq}, {"type", "read"}});
  // The last argument names the sending device, which already knows the mark and is left out.
  send_to_user(state, user, relayed, deferred, sender->second.device);
}

// A "typing" frame: a member's typing in a room they belong to reaches the other members'
// connected devices as {"room", "type", "user"}; the sender's own devices are not told.
void relay_typing(ServiceState& state, ConnectionId from, const json::Value& frame, Deferred& deferred) {
  const std::string* room = frame.find_text("room");
  const auto sender = state.connections.find(from);
  if (room == nullptr || sender == state.connections.end()) return;
  const auto device = state.devices.find(sender->second.device);
  if (device == state.devices.end()) return;
  const std::string user = device->second.user;
  const auto found = state.rooms.find(*room);
  if (found == state.rooms.end() || !found->second.has_member(user)) return;
  const std::string relayed = json::json_text(json::Value::Object{{"room", *room}, {"type", "typing"}, {"user", user}});
  for (const std::string& member : found->second.members) {
    if (member != user) send_to_user(state, member, relayed, deferred, {});
  }
}

}  // namespace

std::expected<ConnectionId, ConnectRefusal> ChatService::connect(std::string_view query) {
  const auto read = read_connect_query(query);
  if (!read) return std::unexpected(ConnectRefusal{400, "malformed connect query"});
  const std::int64_t now = clock_();
  Deferred deferred;
  std::unique_lock lock(mutex_);
  // An id of the wrong form is treated just like an unknown device, so the caller gets the same
  // refusal for both and the lookup only sees well-formed ids.
  const auto found = account::is_path_id(read->device) ? state_->devices.find(read->device) : state_->devices.end();
  if (found == state_->devices.end()) return std::unexpected(ConnectRefusal{401, "unknown device"});
  if (!proof_time_ok(read->time, now, options_.proof_window_ms)) {
    return std::unexpected(ConnectRefusal{401, "proof time out of range"});
  }
  const auto signature = keys::from_b64url(read->signature);
  // The signature covers the product, the device and the time, so a proof made for one device or
  // moment does not verify for another. A signature that is not valid base64url is refused in the
  // same way as one that does not match.
  if (!signature || !crypto::ed25519_verify(found->second.signature_key,
                                            connect_proof(options_.product, read->device, read->time), *signature)) {
    return std::unexpected(ConnectRefusal{401, "bad signature"});
  }
  const ConnectionId id = state_->next_connection++;
  Connection opened;
  opened.device = read->device;
  state_->connections.emplace(id, std::move(opened));
  // The connection is in the map before presence is noted, so the call can find it by its id.
  // Refusals return earlier and leave neither a connection nor a used id.
  note_presence_connect(*state_, id, deferred);
  lock.unlock();
  run(deferred);
  return id;
}

void ChatService::receive(ConnectionId connection, std::string_view frame) {
  Deferred deferred;
  const std::int64_t now = clock_();
  {
    const std::lock_guard lock(mutex_);
    const auto found = state_->connections.find(connection);
    if (found == state_->connections.end() || !found->second.open) return;
    Connection& open = found->second;
    // The raw text is recorded before it is parsed, so frames_from also shows malformed frames.
    // Frames for a closed or unknown connection were turned away above and are not recorded.
    open.received.emplace_back(frame);
    const auto value = json::parse_json_value(frame);
    if (!value || !value->as_object()) {
      queue_frame(open, error_frame(nullptr, "bad-frame", "not a JSON object"), deferred);
    } else {
      const std::string* id = value->find_text("id");
      const std::string* type = value->find_text("type");
      std::optional<std::string> answer;
      std::vector<std::string> replay;  // frames that follow the answer
      if (type == nullptr) {
        answer = error_frame(id, "bad-frame", "no type");
      } else if (*type == "read") {
        note_read_mark(*state_, connection, *value, deferred);
      } else if (*type == "status") {
        note_presence_status(*state_, connection, *value, deferred);
      } else if (*type == "typing") {
        relay_typing(*state_, connection, *value, deferred);
      } else if (!unanswered(*type)) {
        auto& refusals = state_->frame_refusals;
        const auto refusal =
            std::find_if(refusals.begin(), refusals.end(), [&](const FrameRefusal& r) { return r.type == *type; });
        // The id is checked before the refusal is used up, so a frame without one gets "bad-frame"
        // and the refusal waits for the next frame of its type.
        if (id == nullptr) {
          answer = error_frame(id, "bad-frame", "no id");
        } else if (refusal != refusals.end()) {
          answer = error_frame(id, refusal->code, refusal->message);
          refusals.erase(refusal);
        } else if (*type == "hello") {
          answer = hello_frame(*state_, open.device, *id, *value, replay);
        } else if (*type == "commit") {
          answer = commit_frame(*state_, options_, now, open.device, *id, *value, deferred);
        } else if (*type == "send") {
          answer = send_frame(*state_, now, open.device, *id, *value, deferred);
        } else {
          answer = error_frame(id, "unknown-type", "unknown frame type " + *type);
        }
        auto& holds = state_->frame_holds;
        // By now the frame has been handled and each branch above has set an answer, so it can be
        // dereferenced. A hold therefore delays only the answer, not the effects of the frame, and
        // it catches error answers too. Resetting the answer keeps it from being queued below as
        // well.
        if (const auto hold = std::find(holds.begin(), holds.end(), *type); hold != holds.end()) {
          holds.erase(hold);
          state_->held.emplace_back(HeldFrame{connection, std::move(*answer)});
          answer.reset();
        }
      }
      if (answer) queue_frame(open, std::move(*answer), deferred);
      for (std::string& follow : replay) queue_frame(open, std::move(follow), deferred);
    }
  }
  run(deferred);
}

// Hands over each queued frame once: the strings are moved out and the queue is cleared under the
// same lock, so no frame queued in between is lost. An unknown connection gives an empty list.
std::vector<std::string> ChatService::take_frames(ConnectionId connection) {
  const std::lock_guard lock(mutex_);
  const auto found = state_->connections.find(connection);
  if (found == state_->connections.end()) return {};
  std::vector<std::string> frames(std::make_move_iterator(found->second.outgoing.begin()),
                                  std::make_move_iterator(found->second.outgoing.end()));
  found->second.outgoing.clear();
  return frames;
}

std::vector<std::string> ChatService::frames_from(ConnectionId connection) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->connections.find(connection);
  return found == state_->connections.end() ? std::vector<std::string>{} : found->second.received;
}

// Replaces any earlier callback and does not call the new one, even if frames are already waiting,
// so a caller should look at take_frames once after setting it.
void ChatService::set_wake(ConnectionId connection, std::function<void()> wake) {
  const std::lock_guard lock(mutex_);
  const auto found = state_->connections.find(connection);
  if (found != state_->connections.end()) found->second.wake = std::move(wake);
}

bool ChatService::is_open(ConnectionId connection) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->connections.find(connection);
  return found != state_->connections.end() && found->second.open;
}

void ChatService::drop(ConnectionId connection) {
  Deferred deferred;
  {
    const std::lock_guard lock(mutex_);
    const auto found = state_->connections.find(connection);
    if (found == state_->connections.end()) return;
    // The open flag and the user are copied out because erasing the entry ends its life. A
    // connection that close_connection already closed has had its presence noted, and the flag
    // keeps that from happening twice.
    const bool was_open = found->second.open;
    const auto device = state_->devices.find(found->second.device);
    const std::string user = device == state_->devices.end() ? std::string() : device->second.user;
    state_->connections.erase(found);
    if (was_open && !user.empty()) note_presence_close(*state_, user, deferred);
  }
  run(deferred);
}

void ChatService::push(ConnectionId connection, std::string frame) {
  Deferred deferred;
  {
    const std::lock_guard lock(mutex_);
    const auto found = state_->connections.find(connection);
    if (found == state_->connections.end()) return;
    queue_frame(found->second, std::move(frame), deferred);
  }
  run(deferred);
}

std::vector<ConnectionId> ChatService::connections_of(std::string_view device) const {
  const std::lock_guard lock(mutex_);
  std::vector<ConnectionId> ids;
  for (const auto& [id, connection] : state_->connections) {
    if (connection.open && connection.device == device) ids.push_back(id);
  }
  return ids;
}

void ChatService::close_connection(ConnectionId connection) {
  Deferred deferred;
  {
    const std::lock_guard lock(mutex_);
    const auto found = state_->connections.find(connection);
    if (found == state_->connections.end() || !found->second.open) return;
    // The entry stays in the map, so is_open can report false and frames_from still works, but
    // frames not yet taken are discarded. The wake callback then lets the transport notice the
    // close.
    found->second.open = false;
    found->second.outgoing.clear();
    if (found->second.wake) deferred.emplace_back(found->second.wake);
    const auto device = state_->devices.find(found->second.device);
    if (device != state_->devices.end()) note_presence_close(*state_, device->second.user, deferred);
  }
  run(deferred);
}

// Entries add up: two calls with "send" hold the answers to the next two such frames. A type that
// gets no answer, such as "typing", never uses up its entry.
void ChatService::hold_next_frame(std::string type) {
  const std::lock_guard lock(mutex_);
  state_->frame_holds.push_back(std::move(type));
}

void ChatService::refuse_next_frame(std::string type, std::string code, std::optional<std::string> message) {
  const std::lock_guard lock(mutex_);
  state_->frame_refusals.push_back({std::move(type), std::move(code), std::move(message)});
}

std::size_t ChatService::held() const {
  const std::lock_guard lock(mutex_);
  return state_->held.size();
}

// Lets go of the oldest held answer, HTTP or socket, and returns false only when nothing was held.
// A frame whose connection has been dropped meanwhile is discarded, yet the call still returns
// true.
bool ChatService::release_held() {
  Deferred deferred;
  {
    const std::lock_guard lock(mutex_);
    if (state_->held.empty()) return false;
    HeldAnswer next = std::move(state_->held.front());
    state_->held.pop_front();
    if (auto* http = std::get_if<HeldHttp>(&next)) {
      // The answer is moved into the callback because respond is called after the lock is gone;
      // mutable lets the response be moved out again.
      deferred.emplace_back([answer = std::move(*http)]() mutable { answer.respond(std::move(answer.response)); });
    } else {
      auto& frame = std::get<HeldFrame>(next);
      const auto found = state_->connections.find(frame.connection);
      if (found != state_->connections.end()) queue_frame(found->second, std::move(frame.frame), deferred);
    }
  }
  run(deferred);
  return true;
}

}  // namespace corvane::devservice
