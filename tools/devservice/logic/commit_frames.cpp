// A device's "commit" frame: the room's first group from its creator's GroupInfo, then every
// commit checked against the room's current epoch. An accepted commit moves the room on, enters
// its log, and reaches the room's other devices as "commit" and, for added ones, "welcome" frames.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/socket_answers.h"
#include "devservice/logic/utc_text.h"
#include "json/write.h"
#include "keys/base64.h"
#include "service/service_group.h"

namespace corvane::devservice {
namespace {

// What a commit frame carries, read and decoded.
struct PostedCommit {
  std::string room;
  // The room epoch the poster built the commit on. It counts across all the groups the room has
  // had, so it can be higher than the epoch inside the current group.
  std::uint64_t epoch = 0;
  // The text is kept beside its decoded bytes: the group check reads the bytes, while the log
  // entry takes the text just as it was posted.
  std::string commit_text;
  crypto::Bytes commit;
  crypto::Bytes group_info;
  std::string group_info_text;
  // Set when the commit starts a new group. The group is then imported from these bytes, not
  // loaded from the room.
  std::optional<crypto::Bytes> group_info0;
  std::optional<std::string> welcome;
  std::vector<std::string> key_records;
};

// Reads the whole frame before any state is touched. A missing or mistyped required field gives
// nullopt, as does text that is not base64url. A null "groupInfo0" or "welcome" counts as absent.
std::optional<PostedCommit> read_commit(const json::Value& frame) {
  PostedCommit out;
  const std::string* room = frame.find_text("room");
  const json::Value* epoch = frame.find("epoch");
  const json::Value* body = frame.find("body");
  // The epoch is tested for being an unsigned number, not for its value, so epoch 0 passes.
  if (!room || !epoch || !epoch->as_unsigned() || !body || !body->as_object()) return std::nullopt;
  out.room = *room;
  out.epoch = *epoch->as_unsigned();
  const std::string* commit = body->find_text("commit");
  const std::string* group_info = body->find_text("groupInfo");
  if (!commit || !group_info) return std::nullopt;
  auto commit_bytes = keys::from_b64url(*commit);
  auto info_bytes = keys::from_b64url(*group_info);
  if (!commit_bytes || !info_bytes) return std::nullopt;
  out.commit_text = *commit;
  out.commit = std::move(*commit_bytes);
  out.group_info_text = *group_info;
  out.group_info = std::move(*info_bytes);
  if (const json::Value* first = body->find("groupInfo0"); first && !first->is_null()) {
    // A groupInfo0 that is not text fails the frame. Taken as absent, it would have the commit
    // checked against the room's old group.
    auto bytes = first->as_text() ? keys::from_b64url(*first->as_text()) : std::nullopt;
    if (!bytes) return std::nullopt;
    out.group_info0 = std::move(*bytes);
  }
  if (const json::Value* welcome = body->find("welcome"); welcome && !welcome->is_null()) {
    if (!welcome->as_text()) return std::nullopt;
    out.welcome = *welcome->as_text();
  }
  // Key records are read leniently: a value that is no array gives none, and entries that are not
  // text are skipped.
  if (const json::Value* records = body->find("keyRecords"); records && records->as_array()) {
    for (const json::Value& record : *records->as_array()) {
      if (record.as_text()) out.key_records.push_back(*record.as_text());
    }
  }
  return out;
}

std::string refusal_answer(const std::optional<std::string>& id, const service::Refusal& refusal) {
  if (refusal.stale) return error_answer(id, "stale-epoch", refusal.reason);
  return error_answer(id, "commit-refused", refusal.reason);
}

}  // namespace

// Only appends the frame. The wake goes into deferred instead of being called here, and is copied,
// since the connection needs it again for its next frame.
void queue_frame(Connection& connection, std::string frame, Deferred& deferred) {
  if (!connection.open) return;
  connection.outgoing.push_back(std::move(frame));
  if (connection.wake) deferred.emplace_back(connection.wake);
}

// A device can hold several connections, and each open one gets its own copy. With none open
// nothing is queued.
void send_to_device(ServiceState& state, std::string_view device, const std::string& frame, Deferred& deferred) {
  for (auto& [id, connection] : state.connections) {
    if (connection.device == device) queue_frame(connection, frame, deferred);
  }
}

// Connections name only their device, so the user is found through the registered devices; a
// connection whose device is no longer registered is passed over. The exception is a device, so
// all of its connections are skipped.
void send_to_user(ServiceState& state, std::string_view user, const std::string& frame, Deferred& deferred,
                  std::string_view except) {
  for (auto& [id, connection] : state.connections) {
    if (!connection.open || connection.device == except) continue;
    const auto device = state.devices.find(connection.device);
    if (device == state.devices.end() || device->second.user != user) continue;
    queue_frame(connection, frame, deferred);
  }
}

// Every refusal comes before the first write to the room, so a refused commit leaves its group,
// epoch and log as they were. Once the group is replaced there is no error return left, and the
// steps after it rely on that.
std::string commit_frame(ServiceState& state, const ServiceOptions& options, std::int64_t now,
                         const std::string& device, const std::optional<std::string>& id, const json::Value& frame,
                         Deferred& deferred) {
  std::optional<PostedCommit> posted = read_commit(frame);
  if (!posted) return error_answer(id, "bad-frame", "malformed commit");
  const auto poster = state.devices.find(device);
  // A malformed id, an unknown room, an unregistered poster and a user outside the room share one
  // answer, so the poster cannot tell whether the room exists.
  const auto found = account::is_path_id(posted->room) ? state.rooms.find(posted->room) : state.rooms.end();
  if (found == state.rooms.end() || poster == state.devices.end() || !found->second.has_member(poster->second.user)) {
    return error_answer(id, "not-found", "no such room");
  }
  RoomEntry& room = found->second;
  // Of two commits made in epoch 4, the first accepted one moves the room on, and the second,
  // still naming 4, is refused here.
  if (posted->epoch != room.epoch) return error_answer(id, "stale-epoch", "stale epoch");

  const service::ServiceRules rules{state.authority_view(options), state.sender_public_key, now, options.suite};
  std::optional<service::ServiceGroup> group;
  // A group counts its epochs from its own start. The room's epoch is this base plus the group's
  // epoch, which keeps it rising when a new group takes over.
  std::uint64_t epoch_base = room.epoch_base;
  if (posted->group_info0) {
    // A new group: the room's first, or a successor that starts after the current epoch.
    auto imported = service::ServiceGroup::import(*posted->group_info0, device, rules);
    if (!imported) return refusal_answer(id, imported.error());
    // A successor's base is one past the current epoch. With the room at 7 the base is 8, and a
    // commit that brings the new group to its epoch 1 puts the room at 9.
    if (room.group && __builtin_add_overflow(room.epoch, 1, &epoch_base)) {
      return error_answer(id, "commit-refused", "room epoch out of range");
    }
    if (!room.group) epoch_base = 0;
    group.emplace(std::move(imported->group));
  } else {
    if (!room.group) return error_answer(id, "commit-refused", "this room has no group yet");
    auto loaded = service::ServiceGroup::load(*room.group);
    if (!loaded) return error_answer(id, "commit-refused", loaded.error().message());
    group.emplace(std::move(*loaded));
  }
  // Pending proposals were made for the room's present group, so a new group's commit is checked
  // without them.
  const std::vector<crypto::Bytes> pending = posted->group_info0 ? std::vector<crypto::Bytes>{} : room.proposals;
  auto accepted = group->check_commit(posted->commit, posted->group_info, pending, device, rules);
  if (!accepted) return refusal_answer(id, accepted.error());
  std::uint64_t epoch = 0;
  // A wrapped sum would send the room back to a low epoch, so it is refused while the room is
  // still unchanged.
  if (__builtin_add_overflow(epoch_base, accepted->epoch, &epoch)) {
    return error_answer(id, "commit-refused", "room epoch out of range");
  }

  // The commit moves the room on.
  std::vector<std::string> before;
  // The old roster has to be read before room.group is replaced, since devices this commit drops
  // are missing from the new one. If it cannot be read, the commit still stands and only the new
  // roster is told.
  if (room.group) {
    if (auto old = service::ServiceGroup::load(*room.group)) {
      if (auto roster = old->members(rules)) {
        for (const service::RosterLeaf& leaf : *roster) before.push_back(leaf.device);
      }
    }
  }
  // The log names the epoch the commit was made in, so it is saved before room.epoch is
  // overwritten.
  const std::uint64_t committed_in = room.epoch;
  room.group = std::move(accepted->state);
  room.group_info = posted->group_info_text;
  room.ratchet_tree = keys::to_b64url(accepted->ratchet_tree);
  room.epoch_base = epoch_base;
  room.epoch = epoch;
  room.proposals.clear();
  const std::uint64_t seq = room.log.size() + 1;
  std::int64_t logged_at = now;
  // The overflow builtin stores the wrapped sum even when it fails, so the time is set back to
  // now.
  if (__builtin_add_overflow(now, state.hostile.commit_at_offset_ms, &logged_at)) logged_at = now;
  room.log.push_back({seq, "commit", committed_in, device, poster->second.user, posted->commit_text,
                      utc_text(logged_at), posted->key_records, std::nullopt});
  for (const std::string& gone : accepted->removed) room.welcomes.erase(gone);
  keep_commit_envelopes(state, room.id, frame.find("body"));
  // Proposals belong to one epoch: those the commit did not carry (an external commit carries
  // none) are void now. A device that left the account still in the group is proposed out anew.
  std::vector<std::string> left_account;
  for (const service::RosterLeaf& leaf : accepted->roster) {
    // Both tests are needed: a name registered again is in the account, and a name the service
    // never removed is left alone.
    if (!state.devices.contains(leaf.device) && state.removed_devices.contains(leaf.device)) {
      left_account.push_back(leaf.device);
    }
  }

  const std::string commit_out = log_frame(room, room.log.back());
  std::vector<std::string> told = before;
  for (const service::RosterLeaf& leaf : accepted->roster) told.push_back(leaf.device);
  // unique drops only neighbouring duplicates, hence the sort. Rosters a, b and a, c become a, a,
  // b, c and then a, b, c.
  std::sort(told.begin(), told.end());
  told.erase(std::unique(told.begin(), told.end()), told.end());
  for (const std::string& member : told) {
    const bool added = std::find(accepted->added.begin(), accepted->added.end(), member) != accepted->added.end();
    // The poster learns of its commit from the ack, and added devices get the welcome below
    // instead.
    if (member != device && !added) send_to_device(state, member, commit_out, deferred);
  }
  // After the commit that opened the epoch they are for.
  propose_removes(state, options, now, room, left_account);
  for (auto& wake : std::exchange(state.after_request, {})) deferred.push_back(std::move(wake));
  if (posted->welcome) {
    for (const std::string& added : accepted->added) {
      json::Value::Object record{
          {"epochBase", epoch_base}, {"ratchetTree", room.ratchet_tree}, {"welcome", *posted->welcome}};
      room.welcomes.insert_or_assign(added, json::Value(record));
      json::Value::Object out = record;
      // Only the outgoing copy loses the tree; the record stored in room.welcomes keeps it.
      if (!state.welcome_trees) out.erase("ratchetTree");
      out.emplace("room", room.id);
      out.emplace("type", "welcome");
      send_to_device(state, added, json::json_text(json::Value(std::move(out))), deferred);
    }
  }
  return answer_frame(id, {{"seq", seq}, {"type", "ack"}});
}

}  // namespace corvane::devservice
