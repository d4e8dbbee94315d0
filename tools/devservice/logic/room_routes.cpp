// The rooms API: the caller's room list, a room's group information and Welcomes, its members and
// their published keys, and key-package claims. Only members of a room see anything of it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "devservice/logic/service_state.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::devservice {
namespace {

// The newest entry that carries a message (0 when none does): commits are the group's own business,
// so a read mark, which names a message, can reach it.
std::uint64_t newest_record_seq(const RoomEntry& room) {
  // Walks back from the end, so trailing commits are skipped: with messages 1 and 2 and a commit 3
  // the answer is 2.
  for (auto entry = room.log.rbegin(); entry != room.log.rend(); ++entry) {
    if (entry->kind != "commit") return entry->seq;
  }
  return 0;
}

// The room as `user` sees it in the list: its type as made ("group" for rooms that tests put in
// place), and the caller's role as the member list gives it.
json::Value summary(const ServiceState& state, const RoomEntry& room, const std::string& user, const std::string& org,
                    std::optional<std::uint64_t> read_mark) {
  const auto type = state.room_types.find(room.id);
  json::Value::Object out;
  out.emplace("roomId", room.id);
  out.emplace("orgId", org);
  out.emplace("type", type == state.room_types.end() ? std::string("group") : type->second);
  out.emplace("historyMode", room.history_mode);
  out.emplace("state", "active");
  out.emplace("linkedRef", nullptr);
  // This is role_of and not authority_of: in a room without a recorded type a member is shown as
  // "member" though they may act as its owner.
  out.emplace("role", room.role_of(user));
  out.emplace("epoch", room.epoch);
  // send_frame numbers an entry one past the log's size, so the size is also the last entry's seq,
  // and 0 means an empty log.
  out.emplace("lastSeq", static_cast<std::uint64_t>(room.log.size()));
  out.emplace("lastRecordSeq", newest_record_seq(room));
  if (read_mark) {
    out.emplace("readSeq", *read_mark);
  } else {
    out.emplace("readSeq", nullptr);
  }
  out.emplace("proposals", static_cast<std::uint64_t>(room.proposals.size()));
  return out;
}

// Rooms come out in the map's order, which compares ids as text: "room-10" stands before "room-2".
HttpResponse room_list(const RouteContext& context) {
  json::Value::Array rooms;
  const auto marks = context.state.read_marks.find(context.user);
  for (const auto& [id, room] : context.state.rooms) {
    if (!room.has_member(context.user)) continue;
    std::optional<std::uint64_t> read_mark;
    if (marks != context.state.read_marks.end()) {
      if (const auto mark = marks->second.find(id); mark != marks->second.end()) read_mark = mark->second;
    }
    rooms.push_back(summary(context.state, room, context.user, context.options.org, read_mark));
  }
  json::Value::Object out;
  out.emplace("rooms", std::move(rooms));
  return object_answer(200, std::move(out));
}

HttpResponse group_info(const RoomEntry& room) {
  json::Value::Object out;
  if (!room.group) {
    out.emplace("error", "this room has no group yet");
    // The founder tells the caller whose first commit the room waits for; a room placed by
    // add_room may have none.
    if (room.founder) out.emplace("founder", *room.founder);
    return object_answer(404, std::move(out));
  }
  out.emplace("groupInfo", room.group_info);
  out.emplace("epoch", room.epoch);
  // The epoch already includes this base: with a base of 5 and a group at its own epoch 2, the
  // epoch is 7.
  out.emplace("epochBase", room.epoch_base);
  out.emplace("ratchetTree", room.ratchet_tree);
  out.emplace("group", nullptr);
  return object_answer(200, std::move(out));
}

HttpResponse welcome(const RouteContext& context, const HttpRequest& request, const RoomEntry& room) {
  const std::optional<std::string> device = query_value(request.path, "device");
  if (!device) return refused(400, "device is required");
  const auto own = context.state.devices.find(*device);
  if (own == context.state.devices.end() || own->second.user != context.user) return refused(403, "not your device");
  json::Value::Object out;
  const auto found = room.welcomes.find(*device);
  // Having no welcome is still a 200, with null, and reading one leaves it in place, so a device
  // can ask again.
  out.emplace("welcome", found == room.welcomes.end() ? json::Value(nullptr) : found->second);
  out.emplace("awaitingAdd", awaiting_add(context.state, room.id, *device));
  return object_answer(200, std::move(out));
}

HttpResponse members(const RoomEntry& room) {
  json::Value::Array list;
  for (const std::string& user : room.members) {
    json::Value::Object member;
    member.emplace("userId", user);
    member.emplace("role", room.role_of(user));
    list.emplace_back(std::move(member));
  }
  json::Value::Object out;
  out.emplace("members", std::move(list));
  return object_answer(200, std::move(out));
}

// Gives the newest published key of each member who has one, so the list can be shorter than the
// member list.
HttpResponse member_keys(const RouteContext& context, const RoomEntry& room) {
  json::Value::Array keys;
  for (const std::string& user : room.members) {
    const auto account = context.state.accounts.find(user);
    if (account == context.state.accounts.end() || account->second.member_keys.empty()) continue;
    // The map is ordered by version, so rbegin is the highest one. The key goes through text to
    // become a json::Value, and value() would throw if that text did not parse.
    keys.push_back(json::parse_json_value(json::to_json(account->second.member_keys.rbegin()->second)).value());
  }
  json::Value::Object out;
  out.emplace("keys", std::move(keys));
  return object_answer(200, std::move(out));
}

// One key package of each of the user's devices that still has one, oldest first; each is taken
// out of its device's stock.
HttpResponse claim(const RouteContext& context, std::string_view user_segment) {
  const std::optional<std::string> user = percent_decoded(user_segment);
  // The id is checked after decoding, as an escape such as %2F becomes a slash only then.
  if (!user || !account::is_path_id(*user)) return not_found();
  json::Value::Array claimed;
  for (auto& [id, device] : context.state.devices) {
    if (device.user != *user || device.key_packages.empty()) continue;
    // The package is moved out before pop_front destroys its slot. Each is handed out once: a
    // device stocked with two answers two claims and, unless restocked, is left out of the third.
    crypto::Bytes package = std::move(device.key_packages.front());
    device.key_packages.pop_front();
    json::Value::Object entry;
    entry.emplace("device", id);
    entry.emplace("keyPackage", keys::to_b64url(package));
    claimed.emplace_back(std::move(entry));
  }
  json::Value::Object out;
  out.emplace("keyPackages", std::move(claimed));
  return object_answer(200, std::move(out));
}

}  // namespace

// Expects at least one segment; the second, if there is one, is the room's id. Each path below a
// room passes the membership check before its handler runs, so the handlers here do not repeat it.
// The tests run from special cases to general ones, and what none of them takes, such as a GET of
// the room itself, ends as not found.
HttpResponse route_rooms(const RouteContext& context, const HttpRequest& request,
                         const std::vector<std::string_view>& parts) {
  const std::string_view method = request.method;
  if (parts.size() == 1) {
    if (method == "POST") return create_room(context, request);
    return method == "GET" ? room_list(context) : wrong_method();
  }
  if (!account::is_path_id(parts[1])) return not_found();
  const auto found = context.state.rooms.find(parts[1]);
  // A missing room and one the caller is not in get the same answer, so it does not tell an
  // outsider that the room exists.
  if (found == context.state.rooms.end() || !found->second.has_member(context.user)) return not_found();
  const RoomEntry& room = found->second;
  if ((parts.size() == 2 && method == "DELETE") || (parts.size() >= 3 && (parts[2] == "settings" || parts[2] == "hooks")))
    return route_room_admin(context, request, parts, found->second);
  if (parts.size() >= 3 && parts[2] == "envelopes") return route_envelopes(context, request, parts, found->second);
  if (parts.size() >= 3 && parts.size() <= 4 && parts[2] == "files")
    return route_files(context, request, parts, room.id);
  // Must stand before the block for three segments, which answers everything but GET with
  // wrong_method.
  if (parts.size() == 3 && parts[2] == "members" && method == "POST")
    return change_members(context, request, found->second);
  if (parts.size() == 3 && parts[2] == "leave") {
    return method == "POST" ? leave_room(context, found->second) : wrong_method();
  }
  if (parts.size() == 3) {
    // The method is tested before the name, so a POST to an unknown name here is a wrong method
    // and not a 404.
    if (method != "GET") return wrong_method();
    if (parts[2] == "group-info") return group_info(room);
    if (parts[2] == "welcome") return welcome(context, request, room);
    if (parts[2] == "members") return members(room);
    if (parts[2] == "member-keys") return member_keys(context, room);
    if (parts[2] == "records") return record_page(context, request, room);
    return not_found();
  }
  // In "/rooms/room-1/members/ann/key-packages" the user is parts[3], passed on as it stands in
  // the path because claim decodes it.
  if (parts.size() == 5 && parts[2] == "members" && parts[4] == "key-packages") {
    return method == "POST" ? claim(context, parts[3]) : wrong_method();
  }
  if (parts.size() == 5 && parts[2] == "files" && parts[4] == "sent")
    return file_sent(context, request, room.id, parts[3]);
  return not_found();
}

}  // namespace corvane::devservice
