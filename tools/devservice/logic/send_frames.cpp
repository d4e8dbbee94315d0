// A device's "send" frame: a message for the room's current epoch enters the room's log and
// reaches the room's other connected member devices as a "record" frame; a send the device made
// before under the same message id is answered with that message's seq and logs nothing. And the
// notices that a message's file was sent.
#include <optional>
#include <string>
#include <utility>

#include "account/link_ids.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/socket_answers.h"
#include "devservice/logic/utc_text.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::devservice {
std::string send_frame(ServiceState& state, std::int64_t now, const std::string& device,
                       const std::optional<std::string>& id, const json::Value& frame, Deferred& deferred) {
  const std::string* room_id = frame.find_text("room");
  const json::Value* epoch_member = frame.find("epoch");
  const std::uint64_t* epoch = epoch_member ? epoch_member->as_unsigned() : nullptr;
  const std::string* msg_id = frame.find_text("msgId");
  const std::string* record = frame.find_text("record");
  if (!room_id || !epoch || !msg_id || !account::is_path_id(*msg_id) || !record || !keys::from_b64url(*record)) {
    return error_answer(id, "bad-frame", "malformed send");
  }
  const auto sender = state.devices.find(device);
  const auto found = account::is_path_id(*room_id) ? state.rooms.find(*room_id) : state.rooms.end();
  if (found == state.rooms.end() || sender == state.devices.end()) return error_answer(id, "not-found", "no such room");
  RoomEntry& room = found->second;
  const std::string& user = sender->second.user;
  if (!room.has_member(user)) return error_answer(id, "not-member", "not a member of this room");
  // A client sends again under the same id when it did not hear the answer: the message is in the
  // log already (whatever epoch it is sent for now), and its seq is the answer.
  std::pair<std::string, std::string> sent_key(device, *msg_id);
  const auto logged = room.sent.find(sent_key);
  if (logged != room.sent.end()) return answer_frame(id, {{"seq", logged->second}, {"type", "ack"}});
  if (!room.group || *epoch != room.epoch) return error_answer(id, "stale-epoch", "stale epoch");

  const std::uint64_t seq = room.log.size() + 1;
  const std::string at = utc_text(now);
  room.log.push_back({seq, "record", room.epoch, device, user, *record, at, {}, *msg_id});
  room.sent.emplace(std::move(sent_key), seq);

  const std::string out = log_frame(room, room.log.back());
  for (const auto& [other, entry] : state.devices) {
    if (other != device && room.has_member(entry.user)) send_to_device(state, other, out, deferred);
  }
  return answer_frame(id, {{"seq", seq}, {"type", "ack"}});
}

HttpResponse file_sent(const RouteContext& context, const HttpRequest& request, const std::string& room,
                       std::string_view file_segment) {
  const std::optional<std::string> file = percent_decoded(file_segment);
  if (!file || !account::is_path_id(*file)) return not_found();
  auto& sent = context.state.sent_files[room];
  if (request.method == "POST") {
    sent.insert(*file);
    return {200, "{}"};
  }
  if (request.method != "GET") return wrong_method();
  const bool marked = sent.contains(*file);
  return {200, json::json_text(json::Value::Object{{"sent", marked}})};
}

}  // namespace corvane::devservice
