// The service's rooms as tests make and inspect them, and the service's own proposals.
#include <utility>

#include "account/link_ids.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/service_state.h"
#include "json/write.h"
#include "keys/base64.h"
#include "service/service_group.h"

namespace corvane::devservice {

// Gives tests direct access to the service's rooms: they can place a room without a request, take
// a copy of its state, and have the service propose adding a device. Each method works on the
// shared state under the mutex. A room placed here gets no recorded type, so the room list shows
// it as "group". It also starts without a group, which propose_add needs, along with a device that
// has a key package in stock.
bool ChatService::add_room(RoomSpec spec) {
  if (!account::is_path_id(spec.id)) return false;
  const std::lock_guard lock(mutex_);
  RoomEntry room;
  room.id = spec.id;
  room.members = std::move(spec.members);
  room.history_mode = std::move(spec.history_mode);
  room.founder = std::move(spec.founder);
  // A room already kept under this id is replaced whole, its group and log included.
  state_->rooms.insert_or_assign(std::move(spec.id), std::move(room));
  return true;
}

std::optional<RoomView> ChatService::room(std::string_view id) const {
  const std::int64_t now = clock_();
  const std::lock_guard lock(mutex_);
  const auto found = state_->rooms.find(id);
  if (found == state_->rooms.end()) return std::nullopt;
  const RoomEntry& room = found->second;
  // The members are filled by position, so their order must follow RoomView's. The device list
  // stays empty when there is no group or it cannot be loaded or read.
  RoomView view{room.id,         room.members,    room.group.has_value(), room.epoch, room.epoch_base,
                room.group_info, room.log.size(), room.proposals.size(),  {}};
  if (room.group) {
    const service::ServiceRules rules{state_->authority_view(options_), state_->sender_public_key, now, options_.suite};
    if (auto group = service::ServiceGroup::load(*room.group)) {
      if (auto roster = group->members(rules)) {
        for (const service::RosterLeaf& leaf : *roster) view.devices.push_back(leaf.device);
      }
    }
  }
  return view;
}

std::optional<crypto::Bytes> ChatService::propose_add(std::string_view room_id, std::string_view device,
                                                      std::optional<std::uint64_t> delay_ms) {
  const std::int64_t now = clock_();
  // Filled under the lock but declared outside its block, so that the calls can run once the mutex
  // is released.
  Deferred deferred;
  std::optional<crypto::Bytes> made;
  {
    const std::lock_guard lock(mutex_);
    const auto room = state_->rooms.find(room_id);
    const auto target = state_->devices.find(device);
    if (room == state_->rooms.end() || !room->second.group || target == state_->devices.end() ||
        target->second.key_packages.empty()) {
      return std::nullopt;
    }
    auto group = service::ServiceGroup::load(*room->second.group);
    if (!group) return std::nullopt;
    // This is a copy: the package leaves the stock only after propose has succeeded, so a failure
    // does not use it up.
    const crypto::Bytes package = target->second.key_packages.front();
    auto proposals = group->propose({}, std::span(&package, 1), state_->sender_seed.view(), now);
    if (!proposals || proposals->size() != 1) return std::nullopt;
    target->second.key_packages.pop_front();
    made = std::move(proposals->front());
    room->second.proposals.push_back(*made);
    json::Value::Object proposal{{"proposal", keys::to_b64url(*made)}, {"room", room->second.id}, {"type", "proposal"}};
    // The delay is only passed on in the frame; nothing here waits.
    if (delay_ms) proposal.emplace("delayMs", *delay_ms);
    const std::string frame = json::json_text(json::Value(std::move(proposal)));
    const service::ServiceRules rules{state_->authority_view(options_), state_->sender_public_key, now, options_.suite};
    // If the roster cannot be read, no frame goes out, but the proposal is still kept in the room
    // and returned.
    if (auto roster = group->members(rules)) {
      for (const service::RosterLeaf& leaf : *roster) send_to_device(*state_, leaf.device, frame, deferred);
    }
  }
  for (auto& call : deferred) call();
  return made;
}

void ChatService::set_welcome_trees(bool with_tree) {
  const std::lock_guard lock(mutex_);
  state_->welcome_trees = with_tree;
}

}  // namespace corvane::devservice
