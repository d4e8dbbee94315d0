// Getting into a room's group: from a Welcome made for one of this device's key packages, or by an
// external commit from the group information the service holds; and claiming other people's key
// packages to add their devices.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/b64.h"
#include "account/link_ids.h"
#include "account/query.h"
#include "chat/chat_client.h"
#include "chat/requests.h"
#include "chat/store_access.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

// Rejoins refused with "stale-epoch" are tried this often in all.
constexpr int kRejoinAttempts = 3;
constexpr const char* kNoLinkedDevice = "this room's group holds none of its other people's linked devices";

Result<crypto::Bytes> decoded(std::string_view text, std::string_view label) {
  auto bytes = account::b64::decode(text, label);
  if (!bytes) return std::unexpected(Error(std::move(bytes.error())));
  return std::move(*bytes);
}

Result<std::optional<crypto::Bytes>> decoded_tree(const std::optional<std::string>& text) {
  if (!text) return std::optional<crypto::Bytes>();
  auto bytes = decoded(*text, "ratchet tree");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return std::optional<crypto::Bytes>(std::move(*bytes));
}

std::optional<crypto::ByteView> view_of(const std::optional<crypto::Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return crypto::ByteView(*bytes);
}

}  // namespace

async::Task<Result<bool>> ChatClient::rejoin(std::shared_ptr<LockedEngine> room, bool force, bool exact) {
  if (!connected()) co_return false;
  RoomEngine& engine = room->engine;
  const std::string room_id = engine.room_id();
  for (int attempt = 0; attempt < kRejoinAttempts; ++attempt) {
    auto answer = co_await get("/rooms/" + room_id + "/group-info");
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    if (!answer->ok()) co_return false;
    auto info = parse_answer<RoomGroupInfo>(answer->body);
    if (!info) co_return std::unexpected(std::move(info.error()));
    if (info->group == "classic") co_return false;
    if (!force && engine.in_group()) {
      auto epoch = engine.epoch();
      if (!epoch) co_return std::unexpected(std::move(epoch.error()));
      const std::uint64_t mine = epoch->value_or(0);
      if (exact ? mine == info->epoch : mine >= info->epoch) co_return false;
    }

    // The join makes a new room key, numbered one above the highest generation this device knows
    // of. A device that has not read the log's latest commits (it joins as the group is being
    // made, its Welcome not there yet; or a commit has just beaten its last attempt) would number
    // its key like theirs: the service keeps one envelope per person and generation, so their key
    // would be lost to everyone who reads the room later. So every attempt first opens the keys
    // sealed to this person and notes the generations others lack; a failure of either leaves the
    // numbering as it was. Keys opened here count for the next catch-up of the room's log.
    [[maybe_unused]] auto opened = co_await open_envelopes(room);
    [[maybe_unused]] auto noted = co_await note_lacked_generations(room);

    MemberKeys member_keys = co_await peers_->member_keys(room_id);
    const std::int64_t at = now();
    auto group_info = decoded(info->group_info, "group info");
    if (!group_info) co_return std::unexpected(std::move(group_info.error()));
    auto tree = decoded_tree(info->ratchet_tree);
    if (!tree) co_return std::unexpected(std::move(tree.error()));

    const std::vector<room::Member> members = members_of(member_keys);
    auto output = engine.core().join_by_external_commit(*group_info, members, room::RoomEpoch{info->epoch_base}, at,
                                                        view_of(*tree));
    if (!output) {
      // The failed join left the room without its group in memory; the stored room is brought back
      // so that no later save writes the loss.
      if (auto reloaded = engine.reload(); !reloaded) co_return std::unexpected(std::move(reloaded.error()));
      co_return std::unexpected(Error(std::move(output.error())));
    }
    if (!co_await engine.group_has_linked_device()) {
      if (auto reloaded = engine.reload(); !reloaded) co_return std::unexpected(std::move(reloaded.error()));
      co_return std::unexpected(Error::refused(kNoLinkedDevice));
    }
    auto epoch = engine.epoch();
    if (!epoch) co_return std::unexpected(std::move(epoch.error()));
    const std::uint64_t joined = epoch->value_or(0);
    PreparedCommit prepared = RoomEngine::prepared(*output, joined == 0 ? 0 : joined - 1, std::nullopt, true);

    json::Value frame = commit_frame(room_id, prepared);
    auto posted = co_await socket_request(std::move(frame));
    if (posted) {
      if (auto adopted = engine.adopt(prepared, now()); !adopted) co_return std::unexpected(std::move(adopted.error()));
      co_return true;
    }
    if (auto refused = engine.refuse(prepared); !refused) co_return std::unexpected(std::move(refused.error()));
    if (error_code(posted.error()) != "stale-epoch") co_return false;
  }
  co_return false;
}

async::Task<Result<bool>> ChatClient::join_welcome(std::shared_ptr<LockedEngine> room, WelcomeFrame record) {
  RoomEngine& engine = room->engine;
  if (engine.in_group()) co_return false;
  if (!record.welcome) co_return std::unexpected(state("welcome"));
  const std::string welcome_text = std::move(*record.welcome);
  const std::uint64_t epoch_base = record.epoch_base;
  std::optional<std::string> tree_text = std::move(record.ratchet_tree);

  if (!tree_text) {
    // The service keeps this device's Welcome with the group's tree.
    auto answer = co_await get("/rooms/" + engine.room_id() + "/welcome?device=" + device_->me().id);
    if (answer && answer->ok()) {
      auto body = parse_answer<json::Value>(answer->body);
      const json::Value* kept = body ? body->find("welcome") : nullptr;
      const json::Value* tree = kept ? kept->find("ratchetTree") : nullptr;
      if (tree && tree->as_text()) tree_text = *tree->as_text();
    }
  }

  {
    // The stored key packages are this join's from loading them to storing what the join left: a
    // top-up meanwhile waits, rather than have one of the two writes drop the other's private keys.
    async::AsyncMutex::Guard guard = co_await key_package_stock_.lock().lock();
    auto packages = key_packages();
    if (!packages) co_return std::unexpected(std::move(packages.error()));
    const std::int64_t at = now();
    auto welcome = decoded(welcome_text, "welcome");
    if (!welcome) co_return std::unexpected(std::move(welcome.error()));
    auto tree = decoded_tree(tree_text);
    if (!tree) co_return std::unexpected(std::move(tree.error()));

    if (auto joined = engine.core().join_welcome(*welcome, *packages, room::RoomEpoch{epoch_base}, at, view_of(*tree));
        !joined) {
      if (auto reloaded = engine.reload(); !reloaded) co_return std::unexpected(std::move(reloaded.error()));
      co_return false;
    }
    if (!co_await engine.group_has_linked_device()) {
      if (auto reloaded = engine.reload(); !reloaded) co_return std::unexpected(std::move(reloaded.error()));
      co_return false;
    }
    if (auto saved = engine.save(); !saved) co_return std::unexpected(std::move(saved.error()));
    // The join used one of them up.
    if (auto kept = stored::write_bytes(*store_, stored::kKeyPackagesKey, packages->save()); !kept) {
      co_return std::unexpected(std::move(kept.error()));
    }
  }

  if (auto topped = co_await top_up_key_packages(); !topped) {
    emit(ClientEvent{ClientEvent::Error{topped.error().message()}});
  }
  emit(ClientEvent{ClientEvent::Room{engine.room_id()}});
  co_return true;
}

async::Task<std::vector<crypto::Bytes>> ChatClient::claim_key_packages(std::string room, std::string user) {
  std::vector<crypto::Bytes> claimed;
  if (!account::is_path_id(room)) co_return claimed;
  auto answer = co_await send_json(
      "POST", "/rooms/" + room + "/members/" + account::transport::query(user) + "/key-packages", std::nullopt);
  if (!answer || !answer->ok()) co_return claimed;
  auto list = parse_answer<ClaimedKeyPackages>(answer->body);
  if (!list) co_return claimed;
  const std::string me = device_->me().id;
  for (const ClaimedKeyPackage& entry : list->key_packages) {
    if (entry.device == me) continue;
    if (auto bytes = keys::from_b64url(entry.key_package)) claimed.push_back(std::move(*bytes));
  }
  co_return claimed;
}

}  // namespace corvane::chat
