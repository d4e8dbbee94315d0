/*
 * Offers room::Room to the host: a typical call converts its exported records to the core's, takes
 * the object lock, forwards to the room and converts the result or error back. The lock makes
 * calls on one room run one after another, so none sees another's half-made change. It is released
 * between calls, which matters for a commit, since that is staged by one call and settled by a
 * later one. join_welcome is the exception that works on two locked objects at once.
 */
#include "session/chat_room.h"

#include <utility>

#include "session/system_clock.h"

namespace corvane::session {
namespace {

// A void success carries nothing to convert, so only the error is translated.
CoreResult<void> core_void(room::Result<void> result) {
  if (!result) return std::unexpected(core_error(result.error()));
  return {};
}

// The exported room has no admission test of its own: every added device is reported admitted
// and the host checks each change itself.
bool admit_every_device(const groupbase::DeviceCertificate& /*certificate*/) { return true; }

}  // namespace

CoreResult<std::shared_ptr<ChatRoom>> ChatRoom::empty(std::string room, const ffi_types::DeviceKeys& device,
                                                      const ffi_types::Authority& ca) {
  auto core_device = to_core(device);
  // This error is already a CoreError and passes on unchanged, whereas errors from the room itself
  // go through core_error.
  if (!core_device) return std::unexpected(core_device.error());
  return std::make_shared<ChatRoom>(room::Room::empty(std::move(room), *core_device, to_core(ca), system_clock()));
}

CoreResult<std::shared_ptr<ChatRoom>> ChatRoom::load(crypto::ByteView state, const ffi_types::DeviceKeys& device,
                                                     const ffi_types::Authority& ca) {
  // The device is converted before the state is read, so a bad device record is reported even when
  // the state is bad too.
  auto core_device = to_core(device);
  if (!core_device) return std::unexpected(core_device.error());
  auto loaded = room::Room::load(state, *core_device, to_core(ca), system_clock());
  if (!loaded) return std::unexpected(core_error(loaded.error()));
  return std::make_shared<ChatRoom>(std::move(*loaded));
}

void ChatRoom::absorb_key_material(std::span<const crypto::Bytes> key_records,
                                   const std::optional<ffi_types::Committer>& committer) {
  // An absent committer stays absent instead of becoming an empty record. The conversion needs
  // nothing from the room, so it is done before the lock is taken.
  std::optional<room::Committer> core_committer;
  if (committer) core_committer = to_core(*committer);
  const auto held = lock_.hold();
  room_.absorb_key_material(key_records, core_committer);
}

CoreResult<std::optional<std::vector<ffi_types::DeviceChange>>> ChatRoom::apply_commit(
    crypto::ByteView commit, std::span<const crypto::Bytes> key_records, std::int64_t now) {
  const auto held = lock_.hold();
  auto changes = room_.apply_commit(commit, key_records, now, admit_every_device);
  if (!changes) return std::unexpected(core_error(changes.error()));
  // There are three outcomes: an error, a success without a list, and a success with one. *changes
  // is the optional and **changes the list inside it, so the optional must be tested before the
  // list is moved out.
  if (!*changes) return std::nullopt;
  return to_export_all<ffi_types::DeviceChange>(std::move(**changes));
}

CoreResult<bool> ChatRoom::apply_proposal(crypto::ByteView proposal) {
  const auto held = lock_.hold();
  // False and failure stay apart: a proposal for another epoch is a successful false, and only an
  // error from the room becomes a CoreError.
  return core_result(room_.apply_proposal(proposal));
}

CoreResult<std::vector<ffi_types::Candidate>> ChatRoom::candidates(std::span<const crypto::Bytes> adds) {
  const auto held = lock_.hold();
  auto found = room_.candidates(adds);
  if (!found) return std::unexpected(core_error(found.error()));
  return to_export_all<ffi_types::Candidate>(std::move(*found));
}

CoreResult<ffi_types::CommitOutput> ChatRoom::commit(const ffi_types::CommitRequest& request,
                                                     std::span<const ffi_types::Member> members_) {
  const room::CommitRequest core_request = to_core(request);
  const std::vector<room::Member> members = to_core(members_);
  const auto held = lock_.hold();
  // The room still holds the staged commit when this returns, but the lock doesn't stay held.
  // Other calls may therefore run on the room before commit_accepted or commit_refused settles it.
  auto output = room_.commit(core_request, members);
  if (!output) return std::unexpected(core_error(output.error()));
  return to_export(std::move(*output));
}

CoreResult<void> ChatRoom::commit_accepted(std::int64_t now) {
  const auto held = lock_.hold();
  return core_void(room_.commit_accepted(now));
}

CoreResult<void> ChatRoom::commit_refused() {
  const auto held = lock_.hold();
  return core_void(room_.commit_refused());
}

CoreResult<void> ChatRoom::create_group(crypto::ByteView group_id, crypto::ByteView external_sender,
                                        ffi_types::RoomSuite suite, std::uint64_t epoch_base) {
  const auto held = lock_.hold();
  // The group id is copied because it is passed as owned bytes, while external_sender goes on as a
  // view and must stay valid for the whole call.
  return core_void(room_.create_group(crypto::Bytes(group_id.begin(), group_id.end()), external_sender, to_core(suite),
                                      room::RoomEpoch{epoch_base}));
}

CoreResult<std::optional<crypto::SecretBytes>> ChatRoom::decrypt(std::uint64_t epoch, std::string_view sender,
                                                                 std::string_view msg_id, crypto::ByteView record,
                                                                 crypto::ByteView sender_key, bool allow_v1) {
  const auto held = lock_.hold();
  // An empty success need not be final: absorb_key_material or import_keys may bring the missing
  // epoch key later, and the same record can then be tried again.
  return core_result(room_.decrypt(room::RoomEpoch{epoch}, sender, msg_id, record, sender_key, allow_v1));
}

void ChatRoom::defer_update(std::int64_t now) {
  const auto held = lock_.hold();
  room_.defer_update(now);
}

CoreResult<ffi_types::Encrypted> ChatRoom::encrypt(std::string_view msg_id, crypto::ByteView payload) {
  const auto held = lock_.hold();
  auto encrypted = room_.encrypt(msg_id, payload);
  if (!encrypted) return std::unexpected(core_error(encrypted.error()));
  return to_export(std::move(*encrypted));
}

CoreResult<std::optional<std::uint64_t>> ChatRoom::epoch() {
  const auto held = lock_.hold();
  auto epoch = room_.epoch();
  if (!epoch) return std::unexpected(core_error(epoch.error()));
  // Having no group is a success with an empty optional, not an error and not epoch 0. With a base
  // of 100 and the group at epoch 5, the line below gives 105.
  if (!*epoch) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>((*epoch)->value);
}

std::optional<crypto::SecretBytes> ChatRoom::epoch_key(std::uint64_t epoch) {
  const auto held = lock_.hold();
  return room_.epoch_key(room::RoomEpoch{epoch});
}

CoreResult<crypto::Bytes> ChatRoom::group_info() {
  const auto held = lock_.hold();
  // These are the bytes that another device gives to join_by_external_commit as group_info.
  return core_result(room_.group_info());
}

std::vector<std::uint64_t> ChatRoom::held_generations() {
  const auto held = lock_.hold();
  std::vector<std::uint64_t> numbers;
  // The list is copied out under the lock, so its numbers all belong to one moment. A call made
  // after this one may already have added more.
  for (const room::Generation generation : room_.held_generations()) numbers.push_back(generation.value);
  return numbers;
}

bool ChatRoom::history_authenticated() {
  const auto held = lock_.hold();
  return room_.history_authenticated();
}

std::string ChatRoom::history_mode() {
  const auto held = lock_.hold();
  return room_.history_mode();
}

std::uint32_t ChatRoom::import_keys(std::span<const ffi_types::NumberedKey> archives,
                                    std::span<const ffi_types::NumberedKey> epochs) {
  // Both lists are converted first and then imported by one call under one lock, so no other
  // operation can find the archives imported without the epochs.
  const std::vector<room::NumberedKey> core_archives = to_core(archives);
  const std::vector<room::NumberedKey> core_epochs = to_core(epochs);
  const auto held = lock_.hold();
  return room_.import_keys(core_archives, core_epochs);
}

bool ChatRoom::in_group() {
  const auto held = lock_.hold();
  return room_.in_group();
}

CoreResult<ffi_types::CommitOutput> ChatRoom::join_by_external_commit(crypto::ByteView group_info,
                                                                      std::span<const ffi_types::Member> members_,
                                                                      std::uint64_t epoch_base, std::int64_t now,
                                                                      std::optional<crypto::ByteView> ratchet_tree) {
  const std::vector<room::Member> members = to_core(members_);
  const auto held = lock_.hold();
  // Unlike commit, this stages nothing: the room has already moved on when the call returns. Going
  // back after the service refuses means loading the state saved before it.
  auto output = room_.join_by_external_commit(group_info, members, room::RoomEpoch{epoch_base}, now, ratchet_tree);
  if (!output) return std::unexpected(core_error(output.error()));
  return to_export(std::move(*output));
}

CoreResult<void> ChatRoom::join_welcome(crypto::ByteView welcome, ChatKeyPackages& key_packages,
                                        std::uint64_t epoch_base, std::int64_t now,
                                        std::optional<crypto::ByteView> ratchet_tree) {
  // Always the key packages' lock first, then the room's (no operation takes them the other way),
  // and the key packages given up first.
  auto packages_held = key_packages.lock_.hold();
  const auto held = lock_.hold_inside(packages_held);
  // The room is given packages_ directly, through friendship. Calling a method of ChatKeyPackages
  // here would ask for the lock that this function already holds.
  auto joined = room_.join_welcome(welcome, key_packages.packages_, room::RoomEpoch{epoch_base}, now, ratchet_tree);
  // Without this call the locals would be destroyed in reverse order, giving up the room's lock
  // first. The join is done with the packages by now, so others may use them again.
  packages_held.release();
  return core_void(std::move(joined));
}

std::vector<ffi_types::Leaf> ChatRoom::leaves() {
  const auto held = lock_.hold();
  return to_export_all<ffi_types::Leaf>(room_.leaves());
}

bool ChatRoom::needs_update(std::int64_t now) {
  const auto held = lock_.hold();
  return room_.needs_update(now);
}

void ChatRoom::note_generation(std::int64_t generation) {
  // A negative generation names no key: it raises nothing.
  if (generation < 0) return;
  const auto held = lock_.hold();
  // The test for negatives has to come before this cast, which would turn -1 into
  // 18446744073709551615 and so note an enormous generation.
  room_.note_generation(room::Generation{static_cast<std::uint64_t>(generation)});
}

std::uint32_t ChatRoom::open_envelopes(std::span<const ffi_types::Envelope> envelopes,
                                       std::span<const ffi_types::MembershipPair> memberships) {
  const std::vector<room::Envelope> core_envelopes = to_core(envelopes);
  const std::vector<room::MembershipPair> core_memberships = to_core(memberships);
  // One lock covers the whole batch, so other calls see the room before or after all these
  // envelopes, not partway through them.
  const auto held = lock_.hold();
  return room_.open_envelopes(core_envelopes, core_memberships);
}

CoreResult<crypto::Bytes> ChatRoom::ratchet_tree() {
  const auto held = lock_.hold();
  // A joining device can pass this tree as the ratchet_tree argument of join_welcome or
  // join_by_external_commit when what it joins from doesn't include one.
  return core_result(room_.ratchet_tree());
}

crypto::SecretBytes ChatRoom::save() {
  const auto held = lock_.hold();
  // The bytes show the room between two operations. A change made after this call isn't in them
  // and needs another save.
  return room_.save();
}

CoreResult<std::vector<ffi_types::Envelope>> ChatRoom::seal_envelopes(
    std::span<const ffi_types::Member> members_, const std::optional<std::vector<std::uint64_t>>& generations) {
  const std::vector<room::Member> members = to_core(members_);
  // No list and an empty list stay different: without generations this remains nullopt, while an
  // empty vector becomes a present, empty list. emplace creates that vector first, and {3, 5} then
  // fills it with Generation 3 and Generation 5.
  std::optional<std::vector<room::Generation>> listed;
  if (generations) {
    listed.emplace();
    for (const std::uint64_t generation : *generations) listed->emplace_back(generation);
  }
  const auto held = lock_.hold();
  auto sealed = room_.seal_envelopes(members, listed);
  if (!sealed) return std::unexpected(core_error(sealed.error()));
  return to_export_all<ffi_types::Envelope>(std::move(*sealed));
}

void ChatRoom::set_history_mode(std::string mode, bool authenticated) {
  // Both values change under one lock. Reading them takes two calls, history_mode and
  // history_authenticated, so a host that needs a matching pair must not run this between them.
  const auto held = lock_.hold();
  room_.set_history_mode(std::move(mode), authenticated);
}

ffi_types::RoomSuite ChatRoom::suite() {
  const auto held = lock_.hold();
  return to_export(room_.suite());
}

}  // namespace corvane::session
