// Making rooms and changing their members. A new room has no group until its creator posts the
// first commit; removing people takes them off the member list at once and has the service
// propose the removal of their devices' leaves, which the next commit of any member carries.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "devservice/logic/hook_address.h"
#include "devservice/logic/service_state.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "service/service_group.h"

namespace corvane::devservice {
namespace {

// Answers the requests that make a room, change who is in it, or leave it. Where a request has a
// body, all of it is checked before the ServiceState is touched, so a refusal leaves the room as
// it was. The member list and roles are then edited at once, and the ids of the departed people's
// devices go to propose_removes, which finds their leaves in the room's group and queues the
// proposals. A room of this type is looked up before a new one is made, and change_members refuses
// to alter it.
constexpr std::string_view kDirect = "dm";

// An absent role is kept apart from "member": in a change it leaves an existing member's role
// alone, while a written "member" is a role change that only an owner may make.
struct ListedMember {
  std::string user;
  std::optional<std::string> role;
};

// A member list: objects with a text "userId" that could go into a path, and an optional text
// "role".
std::optional<std::vector<ListedMember>> listed_members(const json::Value* list) {
  // No list at all gives an empty result, while a value that is not an array, or one bad entry,
  // gives nothing for the whole list, so callers never act on a part of it.
  std::vector<ListedMember> listed;
  if (list == nullptr) return listed;
  const json::Value::Array* array = list->as_array();
  if (array == nullptr) return std::nullopt;
  for (const json::Value& entry : *array) {
    const std::string* user = entry.find_text("userId");
    if (user == nullptr || !account::is_path_id(*user)) return std::nullopt;
    const json::Value* role = entry.find("role");
    if (role != nullptr && role->as_text() == nullptr) return std::nullopt;
    listed.push_back({*user, role != nullptr ? std::optional(*role->as_text()) : std::nullopt});
  }
  return listed;
}

void add_unique(std::vector<std::string>& list, const std::string& user) {
  if (std::find(list.begin(), list.end(), user) == list.end()) list.push_back(user);
}

// The direct room whose members are exactly these two people.
const RoomEntry* direct_room(const ServiceState& state, const std::vector<std::string>& pair) {
  for (const auto& [id, room] : state.rooms) {
    const auto type = state.room_types.find(id);
    // The size test must come before std::is_permutation, which in this form reads as many
    // elements from pair as the room has members and would run past its end for a larger room.
    if (type == state.room_types.end() || type->second != kDirect || room.members.size() != pair.size()) continue;
    if (std::is_permutation(room.members.begin(), room.members.end(), pair.begin())) return &room;
  }
  return nullptr;
}

bool is_role(std::string_view role) { return role == "owner" || role == "moderator" || role == "member"; }

// Owners and moderators add people as members; only owners add them in another role or change a
// member's role (the founder's too); moderators remove plain members, owners anyone; nothing
// changes in a direct message.
std::optional<HttpResponse> membership_refusal(const RouteContext& context, const RoomEntry& room,
                                               const std::vector<ListedMember>& added,
                                               const std::vector<std::string>& removed) {
  for (const ListedMember& member : added) {
    if (member.role && !is_role(*member.role)) return refused_saying(400, "A role is owner, moderator or member.");
  }
  // An empty change is open to every member, in a direct room too, and ends as a plain 200.
  if (added.empty() && removed.empty()) return std::nullopt;
  if (room_type(context.state, room) == kDirect) {
    return refused_saying(403, "Nobody can be added to or removed from a direct message.");
  }
  if (!manages(context.state, room, context.user)) return refused_saying(403, "Only owners and moderators can change who is in it.");
  const bool owner = authority_of(context.state, room, context.user) == "owner";
  for (const ListedMember& member : added) {
    // For someone already in the room any given role counts as a change, even the one they hold;
    // for a newcomer only a role other than "member" does. A moderator may thus send bob with the
    // role "member" only while bob is not yet in the room.
    const bool role_change = room.has_member(member.user) ? member.role.has_value() : member.role.value_or("member") != "member";
    if (role_change && !owner) return refused_saying(403, "Only owners can change roles.");
  }
  for (const std::string& user : removed) {
    // A founder without a given role counts as "owner" through role_of, so a moderator cannot
    // remove them. Naming someone who is not in the room is no refusal.
    if (!owner && room.has_member(user) && room.role_of(user) != "member") {
      return refused_saying(403, "Moderators can remove only members.");
    }
  }
  return std::nullopt;
}

}  // namespace

HttpResponse create_room(const RouteContext& context, const HttpRequest& request) {
  const auto body = json::parse_json_value(request.body.value_or(""));
  if (!body || !body->as_object()) return refused(400, "the body must be a JSON object");
  const std::string* type = body->find_text("type");
  if (type == nullptr || type->empty()) return refused(400, "type is required");
  const json::Value* mode = body->find("historyMode");
  const std::string* mode_text = mode != nullptr ? mode->as_text() : nullptr;
  if (mode != nullptr && mode_text == nullptr) return refused(400, "historyMode must be text");
  const auto listed = listed_members(body->find("members"));
  if (!listed) return refused(400, "members must be objects with a userId");

  // The creator goes in first, so listing them as well adds nobody: ann listing ann and bob gives
  // {ann, bob}, and ann listing only herself gives one member, too few for a direct conversation.
  std::vector<std::string> members{context.user};
  std::map<std::string, std::string, std::less<>> roles;
  for (const ListedMember& member : *listed) {
    add_unique(members, member.user);
    // A role listed for the creator is dropped, since role_of makes the founder "owner". Of two
    // roles listed for one user, the last stands.
    if (member.role && member.user != context.user) roles.insert_or_assign(member.user, *member.role);
  }
  ServiceState& state = context.state;
  if (*type == kDirect) {
    if (members.size() != 2) return refused(409, "a direct conversation is between two people");
    // Looked up before next_room is advanced and members is moved away, so finding an existing
    // room uses up no number and changes nothing.
    if (const RoomEntry* existing = direct_room(state, members)) {
      return object_answer(200, {{"existing", true}, {"roomId", existing->id}});
    }
  }
  const std::string id = "room-" + std::to_string(state.next_room++);
  RoomEntry room;
  room.id = id;
  room.members = std::move(members);
  room.history_mode = mode_text != nullptr ? *mode_text : state.default_history_mode;
  room.founder = context.user;
  room.roles = std::move(roles);
  state.rooms.insert_or_assign(id, std::move(room));
  // The type is kept beside the room, not in it. Without this entry direct_room would skip the
  // room and the room list would show it as "group".
  state.room_types.insert_or_assign(id, *type);
  return object_answer(201, {{"roomId", id}});
}

// Gives 0 when the room has no group, the group cannot be loaded or read, no proposal can be made,
// or none of the devices holds a leaf. Both callers here ignore the count, so the change to the
// member list stands either way.
std::size_t propose_removes(ServiceState& state, const ServiceOptions& options, std::int64_t now, RoomEntry& room,
                            const std::vector<std::string>& devices) {
  if (!room.group || devices.empty()) return 0;
  auto group = service::ServiceGroup::load(*room.group);
  if (!group) return 0;
  const service::ServiceRules rules{state.authority_view(options), state.sender_public_key, now, options.suite};
  auto roster = group->members(rules);
  if (!roster) return 0;
  std::vector<std::uint32_t> leaves;
  for (const service::RosterLeaf& leaf : *roster) {
    if (std::find(devices.begin(), devices.end(), leaf.device) != devices.end()) leaves.push_back(leaf.leaf);
  }
  if (leaves.empty()) return 0;
  auto proposals = group->propose(leaves, {}, state.sender_seed.view(), now);
  if (!proposals) return 0;
  for (const crypto::Bytes& proposal : *proposals) {
    room.proposals.push_back(proposal);
    const json::Value::Object out{{"proposal", keys::to_b64url(proposal)}, {"room", room.id}, {"type", "proposal"}};
    const std::string frame = json::json_text(json::Value(out));
    // The roster is the one read before proposing, so the devices to be removed are sent the frame
    // as well. The wakes wait in after_request until the lock is released.
    for (const service::RosterLeaf& leaf : *roster) send_to_device(state, leaf.device, frame, state.after_request);
  }
  return proposals->size();
}

HttpResponse change_members(const RouteContext& context, const HttpRequest& request, RoomEntry& room) {
  const auto body = json::parse_json_value(request.body.value_or(""));
  if (!body || !body->as_object()) return refused(400, "the body must be a JSON object");
  const auto added = listed_members(body->find("add"));
  if (!added) return refused(400, "add must be objects with a userId");
  std::vector<std::string> removed;
  if (const json::Value* list = body->find("remove")) {
    const json::Value::Array* array = list->as_array();
    if (array == nullptr) return refused(400, "remove must be a list of user ids");
    for (const json::Value& entry : *array) {
      const std::string* user = entry.as_text();
      if (user == nullptr || !account::is_path_id(*user)) return refused(400, "remove must be a list of user ids");
      removed.push_back(*user);
    }
  }
  if (const std::optional<HttpResponse> refusal = membership_refusal(context, room, *added, removed)) return *refusal;
  for (const ListedMember& member : *added) {
    add_unique(room.members, member.user);
    if (member.role) room.roles.insert_or_assign(member.user, *member.role);
  }
  std::vector<std::string> gone_devices;
  // Removals come after additions, so a user named in both lists ends up outside the room.
  for (const std::string& user : removed) {
    std::erase(room.members, user);
    // With the role forgotten, someone added again later without one starts as "member", or as
    // "owner" if they founded the room.
    room.roles.erase(user);
    // A webhook removed from the members is removed altogether: its address posts nowhere.
    if (const auto hook = hook_of_user(user)) {
      std::erase_if(context.state.app_admin.hooks,
                    [&](const auto& entry) { return entry.first == *hook && entry.second.room == room.id; });
    }
    for (const auto& [id, device] : context.state.devices) {
      if (device.user == user) gone_devices.push_back(id);
    }
  }
  propose_removes(context.state, context.options, context.now, room, gone_devices);
  return {200, "{}"};
}

// No role or room type is checked, so an owner or a member of a direct room can leave too. A
// direct room left with one member no longer matches in direct_room, so the same pair asking again
// gets a new room.
HttpResponse leave_room(const RouteContext& context, RoomEntry& room) {
  std::erase(room.members, context.user);
  if (const auto given = room.roles.find(context.user); given != room.roles.end()) room.roles.erase(given);
  std::vector<std::string> gone_devices;
  for (const auto& [id, device] : context.state.devices) {
    if (device.user == context.user) gone_devices.push_back(id);
  }
  propose_removes(context.state, context.options, context.now, room, gone_devices);
  return {200, "{}"};
}

}  // namespace corvane::devservice
