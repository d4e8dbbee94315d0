// Presence: who of the organisation has an open socket, and the status each person last set.
// A device that connects hears everyone's presence ("presence-list"); the others hear of a
// connect, a close and a changed status ("presence"). A webhook's poster holds a socket of the
// service's own; it is not a person, so it is never online to anyone.
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "devservice/logic/hook_address.h"
#include "devservice/logic/service_state.h"
#include "json/value.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

// Longer status texts are not statuses a client sets; the frame is ignored.
constexpr std::size_t kMaxPresenceStatusBytes = 64;

const std::string* user_of_connection(const ServiceState& state, const Connection& connection) {
  const auto device = state.devices.find(connection.device);
  return device == state.devices.end() ? nullptr : &device->second.user;
}

bool has_presence(std::string_view user) { return !hook_of_user(user).has_value(); }

bool user_has_open_socket(const ServiceState& state, std::string_view user) {
  for (const auto& [id, connection] : state.connections) {
    const std::string* owner = user_of_connection(state, connection);
    if (connection.open && owner != nullptr && *owner == user) return true;
  }
  return false;
}

std::string presence_status_of(const ServiceState& state, std::string_view user) {
  const auto found = state.presence_statuses.find(user);
  return found == state.presence_statuses.end() ? std::string("auto") : found->second;
}

// Queues a "presence" frame about `user` on every open connection but `except`.
void tell_presence(ServiceState& state, const std::string& user, ConnectionId except, Deferred& deferred) {
  const bool online = user_has_open_socket(state, user);
  json::Value::Object frame{{"online", online}, {"type", "presence"}, {"user", user}};
  if (online) frame.emplace("status", presence_status_of(state, user));
  const std::string text = json::json_text(json::Value(std::move(frame)));
  for (auto& [id, connection] : state.connections) {
    if (id != except) queue_frame(connection, text, deferred);
  }
}

}  // namespace

void note_presence_connect(ServiceState& state, ConnectionId connection, Deferred& deferred) {
  const auto opened = state.connections.find(connection);
  if (opened == state.connections.end()) return;
  const std::string* self = user_of_connection(state, opened->second);
  if (self == nullptr) return;
  const std::string user = *self;
  json::Value::Array users;
  std::set<std::string, std::less<>> listed;
  for (const auto& [id, other] : state.connections) {
    const std::string* owner = user_of_connection(state, other);
    if (!other.open || owner == nullptr || *owner == user || !has_presence(*owner) || !listed.insert(*owner).second) {
      continue;
    }
    users.emplace_back(json::Value::Object{{"status", presence_status_of(state, *owner)}, {"user", *owner}});
  }
  const json::Value::Object list{
      {"me", presence_status_of(state, user)}, {"type", "presence-list"}, {"users", std::move(users)}};
  queue_frame(opened->second, json::json_text(json::Value(list)), deferred);
  if (has_presence(user)) tell_presence(state, user, connection, deferred);
}

void note_presence_close(ServiceState& state, const std::string& user, Deferred& deferred) {
  if (has_presence(user)) tell_presence(state, user, 0, deferred);
}

void note_presence_status(ServiceState& state, ConnectionId from, const json::Value& frame, Deferred& deferred) {
  const std::string* status = frame.find_text("status");
  const auto sender = state.connections.find(from);
  if (status == nullptr || status->empty() || status->size() > kMaxPresenceStatusBytes ||
      sender == state.connections.end()) {
    return;
  }
  const std::string* user = user_of_connection(state, sender->second);
  if (user == nullptr) return;
  const std::string owner = *user;
  if (!has_presence(owner)) return;
  state.presence_statuses.insert_or_assign(owner, *status);
  tell_presence(state, owner, from, deferred);
}

}  // namespace corvane::devservice
