// A socket's first words: the "hello" that names each room's cursor and gets the room's log from
// there, the device-link requests waiting for the person, and the "devices" frame that tells a
// person's devices their list changed.
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/service_state.h"
#include "json/write.h"

namespace corvane::devservice {
// An entry of kind "commit" puts its data under "commit" with its key records beside it; an entry
// of any other kind goes out as a "record" with its user and time.
std::string log_frame(const RoomEntry& room, const LogEntry& entry) {
  json::Value::Object out{{"epoch", entry.epoch}, {"room", room.id}, {"sender", entry.sender}, {"seq", entry.seq}};
  if (entry.kind == "commit") {
    json::Value::Array records;
    for (const std::string& record : entry.key_records) records.emplace_back(record);
    out.emplace("commit", entry.data);
    out.emplace("keyRecords", std::move(records));
    out.emplace("type", "commit");
  } else {
    out.emplace("at", entry.at);
    if (entry.msg_id) out.emplace("msgId", *entry.msg_id);
    out.emplace("record", entry.data);
    out.emplace("user", entry.user);
    out.emplace("type", "record");
  }
  return json::json_text(json::Value(std::move(out)));
}

// Answers a hello with an ack that carries its id, and appends to replay what the device has
// missed. It takes no lock, so the caller must keep the state from changing meanwhile. An unknown
// device or a frame without cursors still gets the ack.
std::string hello_frame(const ServiceState& state, const std::string& device, const std::string& id,
                        const json::Value& frame, std::vector<std::string>& replay) {
  const auto owner = state.devices.find(device);
  const json::Value* cursors = frame.find("cursors");
  const json::Value::Object* named = cursors ? cursors->as_object() : nullptr;
  if (owner != state.devices.end() && named) {
    for (const auto& [room_id, cursor] : *named) {
      const std::uint64_t* after = cursor.as_unsigned();
      const auto room = state.rooms.find(room_id);
      // A room that is unknown, or that the device's user is not in, is passed over without an
      // error.
      if (!after || room == state.rooms.end() || !room->second.has_member(owner->second.user)) continue;
      for (const LogEntry& entry : room->second.log) {
        // The cursor is the last seq the device already has: with a cursor of 5, entries 6 and 7
        // are replayed and 5 is not.
        if (entry.seq > *after) replay.push_back(log_frame(room->second, entry));
      }
    }
  }
  return json::json_text(json::Value::Object{{"id", id}, {"type", "ack"}});
}

void ChatService::add_link_request(std::string user, json::Value request) {
  const std::lock_guard lock(mutex_);
  state_->link_requests[std::move(user)].push_back(std::move(request));
}

void ChatService::devices_changed(std::string_view user) {
  Deferred deferred;
  {
    const std::lock_guard lock(mutex_);
    const std::string frame = json::json_text(json::Value::Object{{"type", "devices"}});
    for (const auto& [id, device] : state_->devices) {
      if (device.user == user) send_to_device(*state_, id, frame, deferred);
    }
  }
  // Runs once the lock is released, so a call that comes back into this service does not meet a
  // mutex held by its own thread.
  for (auto& call : deferred) call();
}

}  // namespace corvane::devservice
