// The room engine's group changes: other members' commits, key records, a new group, and the
// admission rule for devices that commits bring in.
#include <mutex>
#include <utility>

#include "account/b64.h"
#include "chat/bot_users.h"
#include "chat/room_engine.h"
#include "crypto/random.h"
#include "groupbase/suite.h"
#include "keys/base64.h"
#include "room/key_material.h"

namespace corvane::chat {
namespace {

// In bytes: start_group draws this many from the random source for each new group's id.
constexpr std::size_t kGroupIdLength = 32;

// Entries that are not base64url are left out.
std::vector<crypto::Bytes> decoded_records(const std::vector<std::string>& texts) {
  // A malformed entry doesn't stop the others, but it shortens the list, so a position here need
  // not match the one in `texts`.
  std::vector<crypto::Bytes> out;
  for (const std::string& text : texts) {
    if (std::optional<crypto::Bytes> bytes = keys::from_b64url(text)) out.push_back(std::move(*bytes));
  }
  return out;
}

}  // namespace

async::Task<Result<std::optional<std::vector<DeviceChange>>>> RoomEngine::apply_commit(
    std::string commit, std::vector<std::string> key_records, std::int64_t now) {
  using Answer = std::optional<std::vector<DeviceChange>>;
  // Checked before decoding, so without a group even a malformed commit gets the empty answer and
  // not an error.
  if (!room_.in_group()) co_return Answer{};
  auto commit_bytes = account::b64::decode(commit, "commit");
  if (!commit_bytes) co_return std::unexpected(Error(std::move(commit_bytes.error())));
  const std::vector<crypto::Bytes> records = decoded_records(key_records);

  // The core asks synchronously; the hooks are asked once the commit is in.
  std::mutex certs_mutex;
  // Filled only while the core runs the commit below, then read without the lock. A device asked
  // about twice keeps the later certificate.
  std::map<std::string, groupbase::DeviceCertificate> certs;
  const room::Room::AdmitTest recorder = [&certs_mutex, &certs](const groupbase::DeviceCertificate& certificate) {
    const std::lock_guard lock(certs_mutex);
    certs.insert_or_assign(certificate.device, certificate);
    // Yes to every device: the test only collects certificates, and the rule's own answer is
    // written into `admitted` further down.
    return true;
  };
  auto applied = room_.apply_commit(*commit_bytes, records, now, recorder);
  if (!applied) co_return std::unexpected(Error(std::move(applied.error())));
  // The outer result carries a failure, the inner optional a commit that was not taken; this
  // return comes before save(), so the store isn't touched.
  if (!*applied) co_return Answer{};
  // Saved before the first wait on a hook, so the stored room already has the commit however long
  // the answers take.
  if (auto saved = save(); !saved) co_return std::unexpected(std::move(saved.error()));

  std::vector<DeviceChange> changes = std::move(**applied);
  for (DeviceChange& change : changes) {
    if (!change.added) continue;
    const auto found = certs.find(change.device);
    // An added device whose certificate the core never asked about keeps the `admitted` value the
    // core gave it.
    if (found == certs.end()) continue;
    const groupbase::DeviceCertificate& certificate = found->second;
    change.admitted =
        co_await admit_device(change.device, certificate.kind, certificate.user, certificate.signature_key);
  }
  co_return Answer(std::move(changes));
}

async::Task<Result<void>> RoomEngine::absorb_key_records(std::vector<std::string> key_records,
                                                         std::optional<CommitterInfo> committer) {
  const std::vector<crypto::Bytes> records = decoded_records(key_records);
  if (committer) {
    std::optional<crypto::Bytes> key = committer->signature_key;
    // The key is sought nearest first: the one handed in, then the one the room has recorded, and
    // only then the hook, which may have to wait.
    if (!key) key = signer_key(committer->device);
    if (!key) key = co_await hooks_->signer_for(committer->device);
    // Without a key the check against the committer is skipped, and the records get only the
    // unbound pass below.
    if (key) {
      const std::optional<room::Committer> checked =
          room::Committer{committer->commit, committer->device, std::move(*key)};
      room_.absorb_key_material(records, checked);
    }
  }
  // Key material of the first, unbound format names no committer.
  room_.absorb_key_material(records, std::nullopt);
  // Goes over all decoded records, whether or not a pass above took their keys, so the generations
  // they name count as seen.
  for (const crypto::Bytes& record : records) {
    const std::optional<room::KeyMaterial> material = room::decode_key_material(record);
    // Generations beyond the room's range are not noted.
    if (!material) continue;
    if (const auto generation = room::generation_in_range(material->generation)) room_.note_generation(*generation);
  }
  co_return save();
}

async::Task<bool> RoomEngine::admit_device(std::string device, std::string kind, std::string user,
                                           std::string signature_key) {
  // Only the exact kind "bot" is judged by room membership; every other kind falls through to the
  // question about linked devices.
  if (kind == "bot") {
    const MembersAnswer members = co_await hooks_->members(room_id_);
    switch (members.kind) {
      case MembersAnswer::Kind::CannotTell: co_return true;
      // Unlike an owner that cannot tell, a failed fetch refuses the bot.
      case MembersAnswer::Kind::Failed: co_return false;
      case MembersAnswer::Kind::List: break;
    }
    co_return std::find(members.users.begin(), members.users.end(), user) != members.users.end();
  }
  const LinkAnswer linked = co_await hooks_->linked(std::move(device), std::move(user), std::move(signature_key));
  // Yes and CannotTell both admit the device; only a definite No keeps it out.
  co_return linked != LinkAnswer::No;
}

async::Task<Result<std::vector<std::string>>> RoomEngine::keep_out(std::vector<crypto::Bytes> adds, std::int64_t now) {
  auto candidates = room_.candidates(adds, now);
  if (!candidates) co_return std::unexpected(Error(std::move(candidates.error())));
  std::vector<std::string> out;
  for (room::Candidate& candidate : *candidates) {
    // `device` is copied into the call, not moved, because a refused device's id is still needed
    // for the list.
    const bool admitted = co_await admit_device(candidate.device, candidate.kind, candidate.user,
                                                keys::to_b64url(candidate.signature_key));
    if (!admitted) out.push_back(std::move(candidate.device));
  }
  co_return out;
}

async::Task<bool> RoomEngine::group_has_linked_device() {
  const MembersAnswer members = co_await hooks_->members(room_id_);
  if (members.kind == MembersAnswer::Kind::CannotTell) co_return true;
  if (members.kind == MembersAnswer::Kind::Failed) co_return false;
  std::vector<std::string> others;
  for (const std::string& user : members.users) {
    // This person's own devices and bots don't count. With this user, one other person and a bot
    // as members, `others` holds just that other person.
    if (user != device_.user && !is_bot_user(user)) others.push_back(user);
  }
  if (others.empty()) co_return true;
  for (room::Leaf& leaf : room_.leaves()) {
    if (leaf.kind != "user" || std::find(others.begin(), others.end(), leaf.user) == others.end()) continue;
    // The devices are asked about one after another, and the first admitted one ends the search.
    // As in admit_device, a link that cannot be told counts as admitted.
    const bool admitted = co_await admit_device(leaf.device, leaf.kind, leaf.user, keys::to_b64url(leaf.signature_key));
    if (admitted) co_return true;
  }
  co_return false;
}

async::Task<Result<PreparedCommit>> RoomEngine::start_group(std::optional<std::uint64_t> previous_epoch,
                                                            std::vector<crypto::Bytes> adds, MemberKeys member_keys,
                                                            std::int64_t now, groupbase::Suite suite) {
  std::uint64_t epoch_base = 0;
  if (previous_epoch) {
    // Adding one to the largest value would wrap round to 0, so it is refused before the room is
    // touched.
    if (*previous_epoch == UINT64_MAX) co_return std::unexpected(state("room epoch number out of range"));
    // After previous epoch 7 the new group's room epochs start at 8, while the commit is still
    // posted for 7; without a predecessor both numbers are 0.
    epoch_base = *previous_epoch + 1;
  }
  crypto::SecretBytes group_id = crypto::random_bytes(kGroupIdLength);
  // From here the room in memory has the new group while the store keeps the earlier state, which
  // reload() brings back.
  if (auto made = room_.create_group(crypto::Bytes(group_id.begin(), group_id.end()), sender_key_, suite,
                                     room::RoomEpoch{epoch_base}, now);
      !made) {
    co_return std::unexpected(Error(std::move(made.error())));
  }
  // Taken before the commit is made, so it describes the group as created; the body carries it
  // beside the commit's own group info.
  auto group_info0 = room_.group_info();
  if (!group_info0) co_return std::unexpected(Error(std::move(group_info0.error())));
  // Needs the new group in place, since the candidates are worked out by the room. `adds` is
  // passed as a copy because the request below takes the original.
  auto kept_out = co_await keep_out(adds, now);
  if (!kept_out) co_return std::unexpected(std::move(kept_out.error()));

  room::CommitRequest request;
  // The list goes in whole, refused devices included; `keep_out` names the ones the commit is to
  // leave out.
  request.adds = std::move(adds);
  request.keep_out = std::move(*kept_out);
  request.now = now;
  request.rotate = true;
  std::vector<room::Member> members;
  for (const auto& [user, member_key] : member_keys)
    members.push_back({user, member_key.version, member_key.public_key});
  auto output = room_.commit(request, members);
  if (!output) co_return std::unexpected(Error(std::move(output.error())));
  co_return prepared(*output, previous_epoch.value_or(0), std::move(*group_info0), false);
}

}  // namespace corvane::chat
