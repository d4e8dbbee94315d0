// The methods of ChatRoom. Each export adopts its buffers first (so that every one is freed
// whatever fails), takes over the room reference, lifts its arguments in order (a failure there
// ends the call before the room's lock is taken) and lowers the result or the declared CoreError.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffi/lowering.h"
#include "ffi/object_methods.h"
#include "ffi/records.h"
#include "ffi/room_records.h"

using corvane::ffi::buffer_result;
using corvane::ffi::declared;
using corvane::ffi::guarded;
using corvane::ffi::guarded_void;
using corvane::ffi::KeyPackagesHandle;
using corvane::ffi::lift_bool;
using corvane::ffi::lift_text;
using corvane::ffi::lift_value;
using corvane::ffi::Outcome;
using corvane::ffi::OwnedBuffer;
using corvane::ffi::Reader;
using corvane::ffi::RoomHandle;
using corvane::ffi::undeclared;
using corvane::ffi::Writer;
using corvane::ffi::written;
namespace ffi_types = corvane::ffi_types;
namespace crypto = corvane::crypto;

namespace {

// lift_value() wants a callable that takes the Reader, so these two wrap its member functions.
// read_secret keeps the bytes in SecretBytes and is meant for plaintext.
crypto::Bytes read_bytes(Reader& in) { return in.bytes(); }
crypto::SecretBytes read_secret(Reader& in) { return in.secret_bytes(); }

std::vector<ffi_types::Member> read_members(Reader& in) { return read_sequence(in, corvane::ffi::read_member); }

// The count comes first, so an empty list is still written, as a count of 0. write() is picked by
// the element type.
template <class T>
void write_list(Writer& out, const std::vector<T>& values) {
  out.count(values.size());
  for (const T& value : values) write(out, value);
}

// An absent secret is the tag alone. A present but empty one has the tag set and an empty byte
// string after it, so the two stay distinct.
OwnedBuffer optional_secret(const std::optional<crypto::SecretBytes>& value) {
  return written([&](Writer& out) {
    out.option_tag(value.has_value());
    if (value) out.bytes(value->view());
  });
}

OwnedBuffer byte_string(crypto::ByteView value) {
  return written([&](Writer& out) { out.bytes(value); });
}

}  // namespace

extern "C" {

// The lambda captures the adopted buffers by reference; being locals of the export, they outlive
// the guarded call.
void corvane_chat_ffi_fn_method_chatroom_absorb_key_material(void* ptr, CoreBuffer key_records, CoreBuffer committer,
                                                             CallStatus* status) {
  OwnedBuffer key_records_buffer = OwnedBuffer::adopt(key_records);
  OwnedBuffer committer_buffer = OwnedBuffer::adopt(committer);
  guarded_void(status, [&]() -> Outcome<void> {
    auto room = RoomHandle::take(ptr);
    const auto records = lift_value("key_records", key_records_buffer, corvane::ffi::read_bytes_list);
    // The committer may be absent, which is a valid argument and not a lifting failure.
    const auto by = lift_value("committer", committer_buffer,
                               [](Reader& in) { return read_optional(in, corvane::ffi::read_committer); });
    // This call hands back no result to check, so only an exception, from the lifting or the core,
    // makes the export fail.
    room->absorb_key_material(records, by);
    return {};
  });
}

// Three outcomes reach the host: a declared error, no change list, or a list. `now` is a plain
// integer and goes to the room without lifting.
CoreBuffer corvane_chat_ffi_fn_method_chatroom_apply_commit(void* ptr, CoreBuffer commit, CoreBuffer key_records,
                                                            int64_t now, CallStatus* status) {
  OwnedBuffer commit_buffer = OwnedBuffer::adopt(commit);
  OwnedBuffer key_records_buffer = OwnedBuffer::adopt(key_records);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto room = RoomHandle::take(ptr);
    const auto commit_bytes = lift_value("commit", commit_buffer, read_bytes);
    const auto records = lift_value("key_records", key_records_buffer, corvane::ffi::read_bytes_list);
    auto changes = declared(room->apply_commit(commit_bytes, records, now));
    if (!changes) return std::unexpected(std::move(changes.error()));
    return written([&](Writer& out) {
      // `*changes` is the optional and `**changes` the list in it. No list writes just the tag; an
      // empty list writes the tag and a count of 0.
      out.option_tag(changes->has_value());
      if (*changes) write_list(out, **changes);
    });
  });
}

int8_t corvane_chat_ffi_fn_method_chatroom_apply_proposal(void* ptr, CoreBuffer proposal, CallStatus* status) {
  OwnedBuffer proposal_buffer = OwnedBuffer::adopt(proposal);
  // On failure the export returns 0, the same value as "not applied". The caller has to look at
  // the status code to tell them apart.
  return guarded<int8_t>(status, 0, [&]() -> Outcome<int8_t> {
    auto room = RoomHandle::take(ptr);
    const auto proposal_bytes = lift_value("proposal", proposal_buffer, read_bytes);
    auto applied = declared(room->apply_proposal(proposal_bytes));
    if (!applied) return std::unexpected(std::move(applied.error()));
    // Dereferencing yields the bool inside the outcome; the outcome itself was already tested
    // above.
    return *applied ? 1 : 0;
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_candidates(void* ptr, CoreBuffer adds, CallStatus* status) {
  OwnedBuffer adds_buffer = OwnedBuffer::adopt(adds);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto room = RoomHandle::take(ptr);
    // The whole list is decoded before the room sees it, so one unreadable entry refuses the call
    // rather than shortening the list.
    const auto packages = lift_value("adds", adds_buffer, corvane::ffi::read_bytes_list);
    auto found = declared(room->candidates(packages));
    if (!found) return std::unexpected(std::move(found.error()));
    // The element type selects the encoding, so a change in what candidates() returns also changes
    // the bytes the host reads.
    return written([&](Writer& out) { write_list(out, *found); });
  });
}

// The result is one record, written without an option tag: a successful commit has an output.
CoreBuffer corvane_chat_ffi_fn_method_chatroom_commit(void* ptr, CoreBuffer request, CoreBuffer members_,
                                                      CallStatus* status) {
  OwnedBuffer request_buffer = OwnedBuffer::adopt(request);
  OwnedBuffer members_buffer = OwnedBuffer::adopt(members_);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto room = RoomHandle::take(ptr);
    const auto what = lift_value("request", request_buffer, corvane::ffi::read_commit_request);
    // The name given here appears in the error text, so a bad list reads "Failed to convert arg
    // 'members_': ...", with the underscore of the parameter.
    const auto members = lift_value("members_", members_buffer, read_members);
    auto output = declared(room->commit(what, members));
    if (!output) return std::unexpected(std::move(output.error()));
    return written([&](Writer& out) { write(out, *output); });
  });
}

void corvane_chat_ffi_fn_method_chatroom_commit_accepted(void* ptr, int64_t now, CallStatus* status) {
  // The temporary reference lives until the end of the full expression, so the room cannot be
  // destroyed while commit_accepted() runs. With no buffers to lift, no named variable is needed.
  guarded_void(status, [&]() -> Outcome<void> { return declared(RoomHandle::take(ptr)->commit_accepted(now)); });
}

void corvane_chat_ffi_fn_method_chatroom_commit_refused(void* ptr, CallStatus* status) {
  // The result of commit_refused() is returned directly, so a declared error reaches the status
  // just as a failed commit_accepted() does.
  guarded_void(status, [&]() -> Outcome<void> { return declared(RoomHandle::take(ptr)->commit_refused()); });
}

// The three buffers are lifted in parameter order. If both `group_id` and `suite` are bad, the
// error names `group_id`; epoch_base is a plain integer and cannot fail to lift.
void corvane_chat_ffi_fn_method_chatroom_create_group(void* ptr, CoreBuffer group_id, CoreBuffer external_sender,
                                                      CoreBuffer suite, uint64_t epoch_base, CallStatus* status) {
  OwnedBuffer group_id_buffer = OwnedBuffer::adopt(group_id);
  OwnedBuffer external_sender_buffer = OwnedBuffer::adopt(external_sender);
  OwnedBuffer suite_buffer = OwnedBuffer::adopt(suite);
  guarded_void(status, [&]() -> Outcome<void> {
    auto room = RoomHandle::take(ptr);
    const auto group = lift_value("group_id", group_id_buffer, read_bytes);
    const auto sender = lift_value("external_sender", external_sender_buffer, read_bytes);
    const auto room_suite = lift_value("suite", suite_buffer, corvane::ffi::read_room_suite);
    return declared(room->create_group(group, sender, room_suite, epoch_base));
  });
}

// A missing payload is a success of its own kind: the host gets an absent option with no error,
// while a declared failure fills the status.
CoreBuffer corvane_chat_ffi_fn_method_chatroom_decrypt(void* ptr, uint64_t epoch, CoreBuffer sender, CoreBuffer msg_id,
                                                       CoreBuffer record, CoreBuffer sender_key, int8_t allow_v1,
                                                       CallStatus* status) {
  OwnedBuffer sender_buffer = OwnedBuffer::adopt(sender);
  OwnedBuffer msg_id_buffer = OwnedBuffer::adopt(msg_id);
  OwnedBuffer record_buffer = OwnedBuffer::adopt(record);
  OwnedBuffer sender_key_buffer = OwnedBuffer::adopt(sender_key);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto room = RoomHandle::take(ptr);
    // Sender and message id must lift as text, while the record and the sender's key are taken as
    // raw bytes.
    const std::string from = lift_text("sender", sender_buffer);
    const std::string id = lift_text("msg_id", msg_id_buffer);
    const auto sealed = lift_value("record", record_buffer, read_bytes);
    const auto key = lift_value("sender_key", sender_key_buffer, read_bytes);
    // Only 0 and 1 are accepted. A 2 ends the call with "Failed to convert arg 'allow_v1':
    // unexpected byte for Boolean" before decrypt() is reached.
    const bool v1 = lift_bool("allow_v1", allow_v1);
    auto payload = declared(room->decrypt(epoch, from, id, sealed, key, v1));
    if (!payload) return std::unexpected(std::move(payload.error()));
    // The payload goes from SecretBytes straight into the outgoing buffer, without a plain byte
    // vector in between.
    return optional_secret(*payload);
  });
}

void corvane_chat_ffi_fn_method_chatroom_defer_update(void* ptr, int64_t now, CallStatus* status) {
  guarded_void(status, [&]() -> Outcome<void> {
    // defer_update() gives nothing to check, so the empty braces below report success.
    RoomHandle::take(ptr)->defer_update(now);
    return {};
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_encrypt(void* ptr, CoreBuffer msg_id, CoreBuffer payload,
                                                       CallStatus* status) {
  OwnedBuffer msg_id_buffer = OwnedBuffer::adopt(msg_id);
  OwnedBuffer payload_buffer = OwnedBuffer::adopt(payload);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto room = RoomHandle::take(ptr);
    const std::string id = lift_text("msg_id", msg_id_buffer);
    // The plaintext is lifted into SecretBytes, not Bytes. encrypt() gets a view of it, so `plain`
    // must stay in scope until that call returns.
    const auto plain = lift_value("payload", payload_buffer, read_secret);
    auto encrypted = declared(room->encrypt(id, plain.view()));
    if (!encrypted) return std::unexpected(std::move(encrypted.error()));
    return written([&](Writer& out) { write(out, *encrypted); });
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_epoch(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    // undeclared() hands over the value itself rather than an Outcome, which is why no error
    // branch follows. Anything it throws ends up in the guard.
    const std::optional<std::uint64_t> epoch = undeclared(RoomHandle::take(ptr)->epoch());
    // The option keeps "no epoch" apart from epoch 0: the first is a tag alone, the second a tag
    // followed by the number.
    return written([&](Writer& out) { corvane::ffi::write_optional(out, epoch); });
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_epoch_key(void* ptr, uint64_t epoch, CallStatus* status) {
  // The room reference is held until the return expression is finished, so the key is encoded
  // while the room is still alive. An epoch without a key gives an absent option, not an error.
  return buffer_result(
      status, [&]() -> Outcome<OwnedBuffer> { return optional_secret(RoomHandle::take(ptr)->epoch_key(epoch)); });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_group_info(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto info = declared(RoomHandle::take(ptr)->group_info());
    if (!info) return std::unexpected(std::move(info.error()));
    // Copies the bytes into a buffer that the host then owns and has to free.
    return byte_string(*info);
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_held_generations(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    const std::vector<std::uint64_t> generations = RoomHandle::take(ptr)->held_generations();
    // The same layout as write_list, with the numbers written directly: generations 3 and 4 become
    // a count of 2, then 3, then 4.
    return written([&](Writer& out) {
      out.count(generations.size());
      for (const std::uint64_t generation : generations) out.u64(generation);
    });
  });
}

int8_t corvane_chat_ffi_fn_method_chatroom_history_authenticated(void* ptr, CallStatus* status) {
  // The 0 before the lambda is the value returned on failure. It looks like "false", so the status
  // code decides.
  return guarded<int8_t>(status, 0,
                         [&]() -> Outcome<int8_t> { return RoomHandle::take(ptr)->history_authenticated() ? 1 : 0; });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_history_mode(void* ptr, CallStatus* status) {
  // text_result() already yields what buffer_result() expects, so the lambda leaves its return
  // type to be deduced.
  return buffer_result(status, [&] { return corvane::ffi::text_result(RoomHandle::take(ptr)->history_mode()); });
}

uint32_t corvane_chat_ffi_fn_method_chatroom_import_keys(void* ptr, CoreBuffer archives, CoreBuffer epochs,
                                                         CallStatus* status) {
  OwnedBuffer archives_buffer = OwnedBuffer::adopt(archives);
  OwnedBuffer epochs_buffer = OwnedBuffer::adopt(epochs);
  return guarded<uint32_t>(status, 0, [&]() -> Outcome<uint32_t> {
    auto room = RoomHandle::take(ptr);
    // One reader serves both arguments, so archive keys and epoch keys share an encoding and
    // differ only in which parameter of import_keys() they reach.
    const auto read_keys = [](Reader& in) { return read_sequence(in, corvane::ffi::read_numbered_key); };
    const auto archive_keys = lift_value("archives", archives_buffer, read_keys);
    const auto epoch_keys = lift_value("epochs", epochs_buffer, read_keys);
    // Both lists are lifted by now, so a malformed `epochs` cannot leave the archive keys imported
    // alone. A returned 0 may also stand for a failed call.
    return room->import_keys(archive_keys, epoch_keys);
  });
}

int8_t corvane_chat_ffi_fn_method_chatroom_in_group(void* ptr, CallStatus* status) {
  // False is also the failure value; the host must read the status before trusting it.
  return guarded<int8_t>(status, 0, [&]() -> Outcome<int8_t> { return RoomHandle::take(ptr)->in_group() ? 1 : 0; });
}

// Three buffers are adopted, yet only the tree is optional: the group info and the member list
// have to decode even when they are empty.
CoreBuffer corvane_chat_ffi_fn_method_chatroom_join_by_external_commit(void* ptr, CoreBuffer group_info,
                                                                       CoreBuffer members_, uint64_t epoch_base,
                                                                       int64_t now, CoreBuffer ratchet_tree,
                                                                       CallStatus* status) {
  OwnedBuffer group_info_buffer = OwnedBuffer::adopt(group_info);
  OwnedBuffer members_buffer = OwnedBuffer::adopt(members_);
  OwnedBuffer ratchet_tree_buffer = OwnedBuffer::adopt(ratchet_tree);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto room = RoomHandle::take(ptr);
    const auto info = lift_value("group_info", group_info_buffer, read_bytes);
    const auto members = lift_value("members_", members_buffer, read_members);
    const auto tree = lift_value("ratchet_tree", ratchet_tree_buffer, corvane::ffi::read_optional_bytes);
    // The view points into `tree`, which therefore has to outlive the call below. An absent tree
    // stays nullopt, while a present but empty one is passed on as an empty view.
    std::optional<crypto::ByteView> tree_view;
    if (tree) tree_view = crypto::ByteView(*tree);
    auto output = declared(room->join_by_external_commit(info, members, epoch_base, now, tree_view));
    if (!output) return std::unexpected(std::move(output.error()));
    return written([&](Writer& out) { write(out, *output); });
  });
}

void corvane_chat_ffi_fn_method_chatroom_join_welcome(void* ptr, CoreBuffer welcome, void* key_packages,
                                                      uint64_t epoch_base, int64_t now, CoreBuffer ratchet_tree,
                                                      CallStatus* status) {
  OwnedBuffer welcome_buffer = OwnedBuffer::adopt(welcome);
  OwnedBuffer ratchet_tree_buffer = OwnedBuffer::adopt(ratchet_tree);
  guarded_void(status, [&]() -> Outcome<void> {
    // Both references are taken over before anything can fail, so that each is given up once.
    std::shared_ptr<corvane::session::ChatKeyPackages> packages;
    // A null pointer is noted but not reported yet: throwing here would leave the room reference
    // untaken. If taking the room throws instead, `packages` gives up its own reference as the
    // stack unwinds.
    if (key_packages != nullptr) packages = KeyPackagesHandle::take(key_packages);
    auto room = RoomHandle::take(ptr);
    // Thrown rather than returned, so it reaches the status as code 2 and not as a declared error.
    if (!packages) throw corvane::ffi::NullHandle();
    const auto message = lift_value("welcome", welcome_buffer, read_bytes);
    const auto tree = lift_value("ratchet_tree", ratchet_tree_buffer, corvane::ffi::read_optional_bytes);
    std::optional<crypto::ByteView> tree_view;
    if (tree) tree_view = crypto::ByteView(*tree);
    // The packages are passed by reference, and the local shared pointer keeps them alive until
    // the join has returned.
    return declared(room->join_welcome(message, *packages, epoch_base, now, tree_view));
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_leaves(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    // `auto` makes this a copy of its own, so the list can be encoded after the room reference is
    // given up at the end of this statement.
    const auto leaves = RoomHandle::take(ptr)->leaves();
    return written([&](Writer& out) { write_list(out, leaves); });
  });
}

// The decision depends on the `now` that the host passes in; this export reads no clock.
int8_t corvane_chat_ffi_fn_method_chatroom_needs_update(void* ptr, int64_t now, CallStatus* status) {
  return guarded<int8_t>(status, 0,
                         [&]() -> Outcome<int8_t> { return RoomHandle::take(ptr)->needs_update(now) ? 1 : 0; });
}

// The generation arrives as a signed number and is handed on as it came, without a result to
// report back.
void corvane_chat_ffi_fn_method_chatroom_note_generation(void* ptr, int64_t generation, CallStatus* status) {
  guarded_void(status, [&]() -> Outcome<void> {
    RoomHandle::take(ptr)->note_generation(generation);
    return {};
  });
}

uint32_t corvane_chat_ffi_fn_method_chatroom_open_envelopes(void* ptr, CoreBuffer envelopes, CoreBuffer memberships,
                                                            CallStatus* status) {
  OwnedBuffer envelopes_buffer = OwnedBuffer::adopt(envelopes);
  OwnedBuffer memberships_buffer = OwnedBuffer::adopt(memberships);
  return guarded<uint32_t>(status, 0, [&]() -> Outcome<uint32_t> {
    auto room = RoomHandle::take(ptr);
    // Envelopes and membership pairs are two separate lists with their own readers. Both are
    // decoded before the room opens the first envelope.
    const auto sealed = lift_value("envelopes", envelopes_buffer,
                                   [](Reader& in) { return read_sequence(in, corvane::ffi::read_envelope); });
    const auto pairs = lift_value("memberships", memberships_buffer,
                                  [](Reader& in) { return read_sequence(in, corvane::ffi::read_membership_pair); });
    // The number goes back directly, without a buffer, so the host has nothing to free on success.
    return room->open_envelopes(sealed, pairs);
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_ratchet_tree(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto tree = declared(RoomHandle::take(ptr)->ratchet_tree());
    // The error is moved out, because its encoded buffer has a single owner that travels on to the
    // status.
    if (!tree) return std::unexpected(std::move(tree.error()));
    return byte_string(*tree);
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_save(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    // The saved state stays in SecretBytes while it is here. The copy made below belongs to the
    // host, which has to free it.
    const crypto::SecretBytes state = RoomHandle::take(ptr)->save();
    return byte_string(state.view());
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_seal_envelopes(void* ptr, CoreBuffer members_, CoreBuffer generations,
                                                              CallStatus* status) {
  OwnedBuffer members_buffer = OwnedBuffer::adopt(members_);
  OwnedBuffer generations_buffer = OwnedBuffer::adopt(generations);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    auto room = RoomHandle::take(ptr);
    const auto members = lift_value("members_", members_buffer, read_members);
    // Absent and empty differ here: no list reaches the room as an empty optional, an empty list
    // as a present one with no generations.
    const auto which = lift_value("generations", generations_buffer,
                                  [](Reader& in) { return read_optional(in, corvane::ffi::read_u64_list); });
    auto sealed = declared(room->seal_envelopes(members, which));
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    // The sealed envelopes are encoded as a list, with their count in front.
    return written([&](Writer& out) { write_list(out, *sealed); });
  });
}

void corvane_chat_ffi_fn_method_chatroom_set_history_mode(void* ptr, CoreBuffer mode, int8_t authenticated,
                                                          CallStatus* status) {
  OwnedBuffer mode_buffer = OwnedBuffer::adopt(mode);
  guarded_void(status, [&]() -> Outcome<void> {
    auto room = RoomHandle::take(ptr);
    // Not const, unlike the other lifted texts, so that it can be moved into the room below.
    std::string history_mode = lift_text("mode", mode_buffer);
    // Lifted before the setter runs, so a flag other than 0 or 1 leaves the mode as it was.
    const bool fixed = lift_bool("authenticated", authenticated);
    room->set_history_mode(std::move(history_mode), fixed);
    return {};
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatroom_suite(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    // Copied out as a value, so writing it no longer needs the room.
    const ffi_types::RoomSuite suite = RoomHandle::take(ptr)->suite();
    return written([&](Writer& out) { write(out, suite); });
  });
}

}  // extern "C"
