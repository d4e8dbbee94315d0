// The room engine's state in the store, its clock and settings, signers, records and envelopes.
#include "chat/room_engine.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "account/b64.h"
#include "chat/store_access.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

// Records logged before this time may be in the first format, which signs nothing inside.
constexpr std::string_view kSecondFormatFrom = "2026-11-01T06:00:00.000Z";

using SignerMap = std::map<std::string, std::string, std::less<>>;

Error core_error(room::Error error) { return Error(std::move(error)); }

}  // namespace

std::string PreparedCommit::group_info_text() const { return keys::to_b64url(parts.group_info); }

std::vector<WireEnvelope> wire_envelopes(const std::vector<room::Envelope>& envelopes) {
  std::vector<WireEnvelope> out;
  out.reserve(envelopes.size());
  for (const room::Envelope& envelope : envelopes) {
    out.push_back({envelope.user, envelope.version, envelope.generation, keys::to_b64url(envelope.sealed)});
  }
  return out;
}

RoomEngine::RoomEngine(room::Room room, std::string room_id, room::Device device,
                       groupbase::CertificateAuthority authority, groupbase::Clock clock,
                       std::shared_ptr<account::Store> store, std::shared_ptr<RoomHooks> hooks,
                       crypto::Bytes sender_key)
    : room_(std::move(room)),
      room_id_(std::move(room_id)),
      device_(std::move(device)),
      authority_(std::move(authority)),
      clock_(std::move(clock)),
      store_(std::move(store)),
      hooks_(std::move(hooks)),
      sender_key_(std::move(sender_key)) {}

// For room "r1", key("core") gives "room:r1:core". load spells the same key out by hand because no
// engine exists yet; the two must agree, or reload would look for an entry that load never read.
std::string RoomEngine::key(std::string_view suffix) const {
  std::string out = "room:" + room_id_ + ":";
  out += suffix;
  return out;
}

// When the store gives no core state, the result is an engine around an empty room, not an error;
// a state that is there but does not load is one. The room is built before the constructor call
// because that call moves the id, device, authority and clock away.
Result<RoomEngine> RoomEngine::load(std::string room_id, std::shared_ptr<account::Store> store, room::Device device,
                                    groupbase::CertificateAuthority authority, groupbase::Clock clock,
                                    std::shared_ptr<RoomHooks> hooks, crypto::Bytes sender_key) {
  const std::string core_key = "room:" + room_id + ":core";
  std::optional<crypto::SecretBytes> state = stored::read_bytes(*store, core_key);
  if (!state) {
    room::Room empty = room::Room::empty(room_id, device, authority, clock);
    return RoomEngine(std::move(empty), std::move(room_id), std::move(device), std::move(authority), std::move(clock),
                      std::move(store), std::move(hooks), std::move(sender_key));
  }
  auto loaded = room::Room::load(state->view(), device, authority, clock);
  if (!loaded) return std::unexpected(core_error(std::move(loaded.error())));
  return RoomEngine(std::move(*loaded), std::move(room_id), std::move(device), std::move(authority), std::move(clock),
                    std::move(store), std::move(hooks), std::move(sender_key));
}

// Puts the room in memory back to what was last saved, dropping any change made since. The
// remembered answer digest is cleared first, so that an answer opened against the dropped state is
// not taken for opened. If the stored state does not load, room_ stays as it was, with the digest
// already gone.
Result<void> RoomEngine::reload() {
  opened_answer_.reset();
  std::optional<crypto::SecretBytes> state = stored::read_bytes(*store_, key("core"));
  if (!state) {
    room_ = room::Room::empty(room_id_, device_, authority_, clock_);
    return {};
  }
  auto loaded = room::Room::load(state->view(), device_, authority_, clock_);
  if (!loaded) return std::unexpected(core_error(std::move(loaded.error())));
  room_ = std::move(*loaded);
  return {};
}

// Writes the core state first, then the signer maps, then the current epoch's key. The first
// failure ends the sequence and earlier writes stay in place. Outside a group only the core state
// is written.
Result<void> RoomEngine::save() {
  if (auto put = stored::write_bytes(*store_, key("core"), room_.save()); !put) return put;
  if (!room_.in_group()) return {};

  const std::vector<room::Leaf> leaves = room_.leaves();
  if (!leaves.empty()) {
    // Devices that left keep their entries: their old records still name them.
    SignerMap signers = stored::read_json<SignerMap>(*store_, key("signers")).value_or(SignerMap{});
    SignerMap users = stored::read_json<SignerMap>(*store_, key("signer-users")).value_or(SignerMap{});
    bool changed = false;
    for (const room::Leaf& leaf : leaves) {
      const std::string signer = keys::to_b64url(leaf.signature_key);
      const auto known_key = signers.find(leaf.device);
      const auto known_user = users.find(leaf.device);
      // Both maps must already agree with the leaf for it to count as known: a device whose user
      // is unchanged but whose signing key differs still marks both maps for writing. When every
      // leaf agrees, neither map is written.
      if (known_key == signers.end() || known_key->second != signer || known_user == users.end() ||
          known_user->second != leaf.user) {
        signers[leaf.device] = signer;
        users[leaf.device] = leaf.user;
        changed = true;
      }
    }
    if (changed) {
      // If the second write fails after the first succeeded, the next save finds the user missing
      // or different and writes both maps again.
      if (auto put = stored::write_json(*store_, key("signers"), signers); !put) return put;
      if (auto put = stored::write_json(*store_, key("signer-users"), users); !put) return put;
    }
  }

  auto epoch_number = room_.epoch();
  if (!epoch_number) return std::unexpected(core_error(std::move(epoch_number.error())));
  if (*epoch_number) {
    // The number is part of the store key, as in "room:r1:epoch:7", so the key of epoch 8 does not
    // overwrite that of epoch 7. An epoch for which the room gives no key is no failure.
    if (std::optional<crypto::SecretBytes> epoch_key = room_.epoch_key(**epoch_number)) {
      return stored::write_bytes(*store_, key("epoch:" + std::to_string(epoch_number->value().value)),
                                 std::move(*epoch_key));
    }
  }
  return {};
}

// The outer result fails when the room cannot tell its epoch; an empty optional inside a good
// result means that it has none.
Result<std::optional<std::uint64_t>> RoomEngine::epoch() const {
  auto number = room_.epoch();
  if (!number) return std::unexpected(core_error(std::move(number.error())));
  if (!*number) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>((*number)->value);
}

// The state is saved whatever the answer, and a failed save replaces it, so a caller gets an
// answer only once the state behind it is stored.
Result<bool> RoomEngine::needs_update(std::int64_t now) {
  const bool due = room_.needs_update(now);
  if (auto saved = save(); !saved) return std::unexpected(std::move(saved.error()));
  return due;
}

Result<void> RoomEngine::defer_update(std::int64_t now) {
  room_.defer_update(now);
  return save();
}

std::pair<std::string, bool> RoomEngine::history_mode() const {
  return {room_.history_mode(), room_.history_authenticated()};
}

// Once the room reports its mode as authenticated, further values are ignored and the call still
// succeeds, whatever their own flag says. Until then a later value replaces an earlier one.
Result<void> RoomEngine::set_history_mode(std::string mode, bool authenticated) {
  if (room_.history_authenticated()) return {};
  room_.set_history_mode(std::move(mode), authenticated);
  return save();
}

Result<std::string> RoomEngine::group_info() const {
  auto info = room_.group_info();
  if (!info) return std::unexpected(core_error(std::move(info.error())));
  return keys::to_b64url(*info);
}

Result<std::string> RoomEngine::ratchet_tree() const {
  auto tree = room_.ratchet_tree();
  if (!tree) return std::unexpected(core_error(std::move(tree.error())));
  return keys::to_b64url(*tree);
}

// leaves() returns a list of its own, so moving the strings out of it leaves the room untouched.
std::vector<RoomEngine::DeviceLeaf> RoomEngine::devices() const {
  std::vector<DeviceLeaf> out;
  for (room::Leaf& leaf : room_.leaves()) out.push_back({std::move(leaf.device), std::move(leaf.user), leaf.leaf});
  return out;
}

std::vector<std::string> RoomEngine::members() const {
  std::vector<std::string> out;
  for (room::Leaf& leaf : room_.leaves()) out.push_back(std::move(leaf.device));
  return out;
}

// Looks in the stored map, not at the current leaves, so a device that has left the group is still
// found. A missing map, an unknown device and a text that does not decode all give nullopt.
std::optional<crypto::Bytes> RoomEngine::signer_key(std::string_view device) const {
  const auto signers = stored::read_json<SignerMap>(*store_, key("signers"));
  if (!signers) return std::nullopt;
  const auto found = signers->find(device);
  if (found == signers->end()) return std::nullopt;
  return keys::from_b64url(found->second);
}

std::optional<std::string> RoomEngine::signer_user(std::string_view device) const {
  const auto users = stored::read_json<SignerMap>(*store_, key("signer-users"));
  if (!users) return std::nullopt;
  const auto found = users->find(device);
  if (found == users->end()) return std::nullopt;
  return found->second;
}

// Replaces the key on record for the device. Without a user the stored user stays as it is. If the
// device is also a leaf of the group with a different key, the next save puts the leaf's key back.
Result<void> RoomEngine::learn_signer(std::string_view device, crypto::ByteView signature_key,
                                      const std::optional<std::string>& user) {
  SignerMap signers = stored::read_json<SignerMap>(*store_, key("signers")).value_or(SignerMap{});
  signers[std::string(device)] = keys::to_b64url(signature_key);
  if (auto put = stored::write_json(*store_, key("signers"), signers); !put) return put;
  if (!user) return {};
  SignerMap users = stored::read_json<SignerMap>(*store_, key("signer-users")).value_or(SignerMap{});
  users[std::string(device)] = *user;
  return stored::write_json(*store_, key("signer-users"), users);
}

// The epoch is returned beside the record because decrypt has to be given it, together with the
// message id.
Result<std::pair<std::uint64_t, std::string>> RoomEngine::encrypt(std::string_view msg_id,
                                                                  crypto::ByteView payload) const {
  if (!room_.in_group()) return std::unexpected(state("not in this room yet"));
  auto sealed = room_.encrypt(msg_id, payload);
  if (!sealed) return std::unexpected(core_error(std::move(sealed.error())));
  return std::pair{sealed->epoch.value, keys::to_b64url(sealed->record)};
}

// A signature key passed in wins over the stored one. A missing key, undecodable text, a refusal
// by the room and a record it could not open all end in nullopt, so the caller cannot tell them
// apart. The first format is allowed for a logged_at of "2026-11-01T05:59:59.999Z", but not for
// one equal to kSecondFormatFrom.
std::optional<crypto::SecretBytes> RoomEngine::decrypt(std::uint64_t epoch, std::string_view sender,
                                                       std::string_view msg_id, std::string_view record,
                                                       const std::optional<std::string>& logged_at,
                                                       const std::optional<crypto::Bytes>& signature_key) const {
  std::optional<crypto::Bytes> key_bytes = signature_key ? signature_key : signer_key(sender);
  if (!key_bytes) return std::nullopt;
  // Byte order, a proper prefix counting as earlier.
  const bool first_format_allowed = !logged_at || std::string_view(*logged_at) < kSecondFormatFrom;
  const std::optional<crypto::Bytes> bytes = keys::from_b64url(record);
  if (!bytes) return std::nullopt;
  auto opened = room_.decrypt(room::RoomEpoch{epoch}, sender, msg_id, *bytes, *key_bytes, first_format_allowed);
  if (!opened || !*opened) return std::nullopt;
  return std::move(**opened);
}

// Outside a group the answer is false before the text is decoded, so even a malformed proposal is
// no error there. Inside one, a text that does not decode fails the call. The state is saved
// whether or not the proposal was taken.
Result<bool> RoomEngine::apply_proposal(std::string_view proposal) {
  if (!room_.in_group()) return false;
  auto bytes = account::b64::decode(proposal, "proposal");
  if (!bytes) return std::unexpected(Error(std::move(bytes.error())));
  auto taken = room_.apply_proposal(*bytes);
  if (!taken) return std::unexpected(core_error(std::move(taken.error())));
  if (auto saved = save(); !saved) return std::unexpected(std::move(saved.error()));
  return *taken;
}

// An envelope whose text does not decode is skipped, so it does not keep the others from being
// opened. The state is written only when at least one opened.
Result<std::uint32_t> RoomEngine::open_envelopes(const std::vector<WireEnvelope>& envelopes,
                                                 std::span<const room::MembershipPair> memberships) {
  std::vector<room::Envelope> readable;
  for (const WireEnvelope& envelope : envelopes) {
    std::optional<crypto::Bytes> sealed = keys::from_b64url(envelope.sealed);
    if (!sealed) continue;
    readable.push_back({envelope.user, envelope.version, envelope.generation, std::move(*sealed)});
  }
  const std::uint32_t opened = room_.open_envelopes(readable, memberships);
  if (opened > 0) {
    if (auto saved = save(); !saved) return std::unexpected(std::move(saved.error()));
  }
  // The sum stops at the largest value instead of wrapping: with keys_gained_ one below the
  // maximum and three opened, only one is added. A failed save returns earlier and leaves the
  // count unchanged.
  keys_gained_ += std::min<std::uint64_t>(opened, std::numeric_limits<std::uint64_t>::max() - keys_gained_);
  return opened;
}

// The comparison covers both lengths, so a digest of another size is unequal and is not read past
// its end. With no answer remembered the result is false.
bool RoomEngine::opened_answer(crypto::ByteView digest) const {
  return opened_answer_ && std::equal(opened_answer_->begin(), opened_answer_->end(), digest.begin(), digest.end());
}

// Reading sets the count back to zero, so the same gain is not reported twice.
std::uint64_t RoomEngine::take_keys_gained() noexcept { return std::exchange(keys_gained_, 0); }

Result<void> RoomEngine::note_generations(std::span<const std::uint64_t> generations) {
  // A copy taken before the loop, so that it can show afterwards whether any number changed what
  // the room has seen; if none did, the store is not written.
  const std::optional<room::Generation> before = room_.keys().seen_generation;
  // Generations beyond the room's range are not noted.
  for (const std::uint64_t number : generations) {
    if (const auto generation = room::generation_in_range(number)) room_.note_generation(*generation);
  }
  if (room_.keys().seen_generation == before) return {};
  return save();
}

std::vector<std::uint64_t> RoomEngine::held_generations() const {
  std::vector<std::uint64_t> numbers;
  for (const room::Generation generation : room_.held_generations()) numbers.push_back(generation.value);
  return numbers;
}

// Seals for the given members and saves nothing. One failure to seal fails the whole call.
Result<std::vector<WireEnvelope>> RoomEngine::envelopes(
    const MemberKeys& member_keys, const std::optional<std::vector<std::uint64_t>>& generations) const {
  std::vector<room::Member> members;
  members.reserve(member_keys.size());
  for (const auto& [user, member_key] : member_keys)
    members.push_back({user, member_key.version, member_key.public_key});
  std::optional<std::vector<room::Generation>> listed;
  if (generations) {
    // An empty list must reach the room as an empty list: without this line it would look the same
    // as no list being given.
    listed.emplace();
    for (const std::uint64_t generation : *generations) listed->emplace_back(generation);
  }
  auto sealed = room_.seal_envelopes(members, listed);
  if (!sealed) return std::unexpected(core_error(std::move(sealed.error())));
  return wire_envelopes(*sealed);
}

// Copies the room's output into a commit that the caller later passes to adopt or refuse. The
// external flag must be right, since both of them choose their path by it.
PreparedCommit RoomEngine::prepared(const room::CommitOutput& output, std::uint64_t epoch,
                                    std::optional<crypto::Bytes> group_info0, bool external) {
  PreparedCommit commit;
  commit.parts.commit = output.commit;
  commit.parts.group_info = output.group_info;
  commit.parts.group_info0 = std::move(group_info0);
  commit.parts.welcome = output.welcome;
  commit.parts.key_records = output.key_records;
  for (const room::Envelope& envelope : output.envelopes) {
    commit.parts.envelopes.push_back({envelope.user, envelope.version, envelope.generation, envelope.sealed});
  }
  commit.changes = output.changes;
  commit.epoch = epoch;
  commit.external = external;
  return commit;
}

// Merges the pending commit in memory, then saves. If the save fails, the room in memory is
// already in the new epoch while the store may still hold the old state.
Result<void> RoomEngine::adopt(const PreparedCommit& commit, std::int64_t now) {
  // An external join already stands in the new epoch in memory.
  if (!commit.external) {
    if (auto merged = room_.commit_accepted(now); !merged)
      return std::unexpected(core_error(std::move(merged.error())));
  }
  return save();
}

// An external join has already replaced the state in memory, so only the stored one can bring the
// old state back. That works as long as nothing has called save since the join, because save would
// store the new epoch. For a commit of this group the room drops the pending change itself, and
// nothing is written here.
Result<void> RoomEngine::refuse(const PreparedCommit& commit) {
  if (commit.external) return reload();
  if (auto dropped = room_.commit_refused(); !dropped) return std::unexpected(core_error(std::move(dropped.error())));
  return {};
}

}  // namespace corvane::chat
